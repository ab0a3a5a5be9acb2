/*
 * Keeps the scores in PostgreSQL through a small pool of pqxx connections. Opening makes one
 * connection, migrates the schema under an advisory lock, and leaves that connection in the pool
 * beside empty slots. Every later call builds a HELD_CONNECTION that waits for a slot, connects it
 * if it is empty, and returns it when the call ends. Entries are read and written with the shared
 * statements in the PostgreSQL spelling, and failures come back as one-line "database: ..."
 * messages.
 */
#include "server/store_postgres.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>

#include "server/score_schema.h"
#include "support/common.h"

enum { POSTGRES_CONNECTIONS = 4 }; /* enough for the worker pool's results to land */

struct POSTGRES_SCORES {
   std::string url;
   std::mutex lock;
   std::condition_variable freed;
   // Holds POSTGRES_CONNECTIONS slots minus those in use, because each held slot is pushed back,
   // whether null or not.
   std::vector<std::unique_ptr<pqxx::connection>> idle; /* null: to be connected again */
};

/* A connection for one call: taken from the idle ones, given back at the end; one that
   broke is dropped and made anew next time. */
struct HELD_CONNECTION {
   POSTGRES_SCORES *db;
   std::unique_ptr<pqxx::connection> c;
   explicit HELD_CONNECTION(POSTGRES_SCORES *from) : db(from)
   {
      std::unique_lock<std::mutex> hold(db->lock);
      db->freed.wait(hold, [this] { return !db->idle.empty(); });
      c = std::move(db->idle.back());
      db->idle.pop_back();
   }
   ~HELD_CONNECTION()
   {
      // A connection found closed is dropped so that the next get() reconnects; the slot still
      // goes back, keeping the pool at its size.
      if (c && !c->is_open())
         c.reset();
      std::lock_guard<std::mutex> hold(db->lock);
      db->idle.push_back(std::move(c));
      db->freed.notify_one();
   }
   pqxx::connection &get(void)
   {
      // Empty slots are connected here on first use; if that throws, the slot stays null and the
      // caller's catch reports the error.
      if (!c)
         c.reset(new pqxx::connection(db->url));
      return *c;
   }
};

static std::string sql(int statement)
{
   return score_sql(statement, SQL_POSTGRESQL);
}

static void read_entry(const pqxx::row &r, SCORE_ENTRY *e)
{
   e->id = r[0].as<int64_t>();
   e->rank = r[1].as<int64_t>();
   e->name = r[2].as<std::string>();
   e->score = r[3].as<int>();
   e->level = r[4].as<int>();
   e->submitted = r[5].as<int64_t>();
   e->sha256 = r[6].as<std::string>();
}

static std::string database_error(const std::exception &e)
{
   std::string what = e.what();
   // Trims trailing newlines and spaces and turns inner newlines into spaces, so "ERROR:
   // x\nDETAIL: y\n" becomes "database: ERROR: x DETAIL: y".
   while (!what.empty() && (what.back() == '\n' || what.back() == ' '))
      what.pop_back();
   for (char &c : what)
      if (c == '\n')
         c = ' ';
   return "database: " + what;
}

POSTGRES_SCORES *open_postgres_scores(const std::string &url, std::string *why)
{
   std::unique_ptr<POSTGRES_SCORES> db(new POSTGRES_SCORES);
   db->url = url;
   try {
      std::unique_ptr<pqxx::connection> c(new pqxx::connection(url));
      pqxx::work w(*c);
      /* one server at a time migrates; the others wait here, then find it done */
      w.exec("SELECT pg_advisory_xact_lock(7415220301)");
      // The version table is created inside the same transaction so that SQL_SCHEMA_VERSION can be
      // read even on an empty database.
      w.exec(score_version_table_sql(SQL_POSTGRESQL));
      const int at = w.exec(sql(SQL_SCHEMA_VERSION))[0][0].as<int>();
      const std::vector<std::string> steps = score_migrations(SQL_POSTGRESQL);
      // Returning here, or throwing, drops the uncommitted work, which rolls the transaction back
      // and releases the advisory lock.
      if (!check_schema_version(at, steps.size(), why))
         return NULL;
      // Step v takes the schema from v to v + 1, so a database at 2 with 3 steps runs only
      // steps[2]; all the steps commit together.
      for (int v = at; v < (int)steps.size(); v++)
         w.exec(steps[v]);
      w.commit();
      db->idle.push_back(std::move(c));
   } catch (const std::exception &e) {
      *why = database_error(e);
      return NULL;
   }
   // The remaining slots start null and are connected when first used.
   for (int i = 1; i < POSTGRES_CONNECTIONS; i++)
      db->idle.push_back(NULL);
   return db.release();
}

void close_postgres_scores(POSTGRES_SCORES *db)
{
   delete db;
}

int postgres_schema_version(POSTGRES_SCORES *db)
{
   HELD_CONNECTION held(db);
   try {
      pqxx::read_transaction t(held.get());
      return t.exec(sql(SQL_SCHEMA_VERSION))[0][0].as<int>();
   } catch (const std::exception &) {
      return -1;
   }
}

static int find_in(pqxx::transaction_base &t, const std::string *sha256, int64_t id, SCORE_ENTRY *out,
                   std::string *replay)
{
   pqxx::result r = sha256 ? t.exec_params(sql(SQL_ENTRY_BY_HASH), *sha256) : t.exec_params(sql(SQL_ENTRY_BY_ID), id);
   if (r.empty())
      return STORE_NONE;
   read_entry(r[0], out);
   if (replay) {
      pqxx::result data = t.exec_params(sql(SQL_REPLAY_BY_ID), out->id);
      // A missing replay row is thrown, so the caller reports STORE_ERROR instead of a found entry
      // with no bytes.
      if (data.empty())
         throw std::runtime_error("no replay for entry " + std::to_string(out->id));
      pqxx::binarystring bytes(data[0][0]);
      replay->assign(bytes.str());
   }
   return STORE_FOUND;
}

int postgres_find_score(POSTGRES_SCORES *db, const std::string *sha256, int64_t id, SCORE_ENTRY *out,
                        std::string *replay, std::string *why)
{
   HELD_CONNECTION held(db);
   try {
      pqxx::read_transaction t(held.get());
      return find_in(t, sha256, id, out, replay);
   } catch (const std::exception &e) {
      *why = database_error(e);
      return STORE_ERROR;
   }
}

/* The bytes as bytea's hex input form, which a text parameter carries unchanged. */
static std::string bytea_hex(const std::string &bytes)
{
   // Each byte becomes two lower-case hex digits after the \x prefix: the bytes 0x01 0xff give
   // "\x01ff".
   static const char digits[] = "0123456789abcdef";
   std::string hex = "\\x";
   hex.reserve(2 + bytes.size() * 2);
   for (unsigned char b : bytes) {
      hex += digits[b >> 4];
      hex += digits[b & 15];
   }
   return hex;
}

int postgres_add_score(POSTGRES_SCORES *db, const SCORE_ENTRY *entry, const std::string &replay, SCORE_ENTRY *out,
                       int *created, std::string *why)
{
   HELD_CONNECTION held(db);
   try {
      pqxx::work w(held.get());
      /* a concurrent insert of the same hash makes this one wait for it, then do nothing */
      pqxx::result r = w.exec_params(sql(SQL_ADD_ENTRY), entry->sha256, entry->name, entry->score, entry->level,
                                     (int64_t)entry->submitted);
      *created = r.empty() ? FALSE : TRUE;
      if (!r.empty())
         w.exec_params(sql(SQL_ADD_REPLAY), r[0][0].as<int64_t>(), bytea_hex(replay));
      w.commit();
      // The entry is read back by hash after the commit, to get its id and rank for *out whether
      // it was inserted here or earlier.
      pqxx::read_transaction t(held.get());
      if (find_in(t, &entry->sha256, 0, out, NULL) != STORE_FOUND) {
         *why = "database: the entry just stored is gone";
         return FALSE;
      }
      return TRUE;
   } catch (const std::exception &e) {
      *why = database_error(e);
      return FALSE;
   }
}

int postgres_list_scores(POSTGRES_SCORES *db, int64_t offset, int limit, std::vector<SCORE_ENTRY> *out,
                         int64_t *total, std::string *why)
{
   HELD_CONNECTION held(db);
   out->clear();
   try {
      /* one snapshot for the count and the page */
      pqxx::transaction<pqxx::repeatable_read, pqxx::readwrite_policy::read_only> t(held.get());
      *total = t.exec(sql(SQL_COUNT_ENTRIES))[0][0].as<int64_t>();
      pqxx::result r = t.exec_params(sql(SQL_ENTRIES_PAGE), limit, (int64_t)offset);
      for (const pqxx::row &row : r) {
         SCORE_ENTRY e;
         read_entry(row, &e);
         out->push_back(e);
      }
      return TRUE;
   } catch (const std::exception &e) {
      *why = database_error(e);
      return FALSE;
   }
}
