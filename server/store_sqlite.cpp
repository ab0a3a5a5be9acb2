/*
 * Keeps the scores in one SQLite file through a single connection. Opening sets WAL mode and a
 * busy timeout, then runs the schema migrations. After that, every public call takes the struct's
 * mutex, so a sequence of several statements, such as the insert transaction, runs with no other
 * thread's statements in between. Statements are prepared afresh from the shared SQL on each use
 * and finalized before the call returns.
 */
#include "server/store_sqlite.h"

#include <sqlite3.h>

#include <mutex>

#include "server/score_schema.h"
#include "support/common.h"

struct SQLITE_SCORES {
   sqlite3 *db;
   std::mutex lock; /* one statement at a time on the one connection */
};

/* Runs SQL that returns no rows. FALSE with *why. */
static int run_sql(sqlite3 *db, const std::string &sql, std::string *why)
{
   char *error = NULL;
   if (sqlite3_exec(db, sql.c_str(), NULL, NULL, &error) != SQLITE_OK) {
      *why = std::string("database: ") + (error ? error : sqlite3_errmsg(db));
      sqlite3_free(error);
      return FALSE;
   }
   return TRUE;
}

static sqlite3_stmt *prepare(sqlite3 *db, int statement, std::string *why)
{
   sqlite3_stmt *st = NULL;
   if (sqlite3_prepare_v2(db, score_sql(statement, SQL_SQLITE).c_str(), -1, &st, NULL) != SQLITE_OK) {
      *why = std::string("database: ") + sqlite3_errmsg(db);
      return NULL;
   }
   return st;
}

static void read_entry(sqlite3_stmt *st, SCORE_ENTRY *e)
{
   e->id = sqlite3_column_int64(st, 0);
   e->rank = sqlite3_column_int64(st, 1);
   const unsigned char *name = sqlite3_column_text(st, 2);
   e->name = name ? (const char *)name : "";
   e->score = sqlite3_column_int(st, 3);
   e->level = sqlite3_column_int(st, 4);
   e->submitted = sqlite3_column_int64(st, 5);
   const unsigned char *hash = sqlite3_column_text(st, 6);
   e->sha256 = hash ? (const char *)hash : "";
}

static int schema_version(sqlite3 *db)
{
   std::string why;
   sqlite3_stmt *st = prepare(db, SQL_SCHEMA_VERSION, &why);
   int version = -1;
   // Gives -1 when the statement cannot be prepared or yields no row; finalizing a null statement
   // does nothing.
   if (st && sqlite3_step(st) == SQLITE_ROW)
      version = sqlite3_column_int(st, 0);
   sqlite3_finalize(st);
   return version;
}

/* Applies the migrations the file lacks, all in one write transaction, so that two
   servers starting on one file do not both apply them. */
static int migrate(sqlite3 *db, std::string *why)
{
   // BEGIN IMMEDIATE takes the write lock at once, so a second server waits here, up to the busy
   // timeout, and then reads the version the first one left.
   if (!run_sql(db, "BEGIN IMMEDIATE", why))
      return FALSE;
   int ok = run_sql(db, score_version_table_sql(SQL_SQLITE), why);
   const std::vector<std::string> steps = score_migrations(SQL_SQLITE);
   const int at = ok ? schema_version(db) : -1;
   if (ok && at < 0) {
      *why = std::string("database: ") + sqlite3_errmsg(db);
      ok = FALSE;
   }
   if (ok && !check_schema_version(at, steps.size(), why))
      ok = FALSE;
   // Steps run from the current version on: a file at 0 with 2 steps runs steps[0] and steps[1],
   // and any failure stops the loop.
   for (int v = at; ok && v < (int)steps.size(); v++)
      ok = run_sql(db, steps[v], why);
   std::string ignored;
   // A failed COMMIT is rolled back too; the rollback's own error goes to an ignored string, so
   // *why keeps the first failure.
   if (!ok || !run_sql(db, "COMMIT", why)) {
      run_sql(db, "ROLLBACK", &ignored);
      return FALSE;
   }
   return TRUE;
}

SQLITE_SCORES *open_sqlite_scores(const std::string &path, std::string *why)
{
   sqlite3 *db = NULL;
   // sqlite3_open_v2 can return a handle even when it fails, so the message is read from that
   // handle and the handle is closed; closing null does nothing.
   if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, NULL) !=
       SQLITE_OK) {
      *why = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
      sqlite3_close(db);
      return NULL;
   }
   /* another server on the same file holds the write lock for a moment at most */
   sqlite3_busy_timeout(db, 10000);
   // WAL lets readers work while one writer writes; SQLite turns foreign key checks on per
   // connection, so they are switched on here before migrating.
   if (!run_sql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", why) ||
       !migrate(db, why)) {
      *why = path + ": " + *why;
      sqlite3_close(db);
      return NULL;
   }
   SQLITE_SCORES *s = new SQLITE_SCORES;
   s->db = db;
   return s;
}

void close_sqlite_scores(SQLITE_SCORES *db)
{
   if (!db)
      return;
   sqlite3_close(db->db);
   delete db;
}

int sqlite_schema_version(SQLITE_SCORES *db)
{
   std::lock_guard<std::mutex> hold(db->lock);
   return schema_version(db->db);
}

/* The entry by hash or id, in the lock. */
static int find_locked(SQLITE_SCORES *db, const std::string *sha256, int64_t id, SCORE_ENTRY *out,
                       std::string *replay, std::string *why)
{
   // The caller already holds db->lock; sqlite_add_score uses this helper too, because it cannot
   // take the mutex twice.
   sqlite3_stmt *st = prepare(db->db, sha256 ? SQL_ENTRY_BY_HASH : SQL_ENTRY_BY_ID, why);
   if (!st)
      return STORE_ERROR;
   if (sha256)
      sqlite3_bind_text(st, 1, sha256->c_str(), (int)sha256->size(), SQLITE_TRANSIENT);
   else
      sqlite3_bind_int64(st, 1, id);
   int rc = sqlite3_step(st);
   // SQLITE_ROW means found, SQLITE_DONE means no such entry, and anything else is an error with
   // the connection's message.
   int found = rc == SQLITE_ROW ? STORE_FOUND : rc == SQLITE_DONE ? STORE_NONE : STORE_ERROR;
   if (found == STORE_FOUND)
      read_entry(st, out);
   if (found == STORE_ERROR)
      *why = std::string("database: ") + sqlite3_errmsg(db->db);
   sqlite3_finalize(st);
   if (found != STORE_FOUND || !replay)
      return found;
   st = prepare(db->db, SQL_REPLAY_BY_ID, why);
   if (!st)
      return STORE_ERROR;
   sqlite3_bind_int64(st, 1, out->id);
   // When the replay row is missing the result is STORE_ERROR, even though *out has already been
   // filled.
   if (sqlite3_step(st) == SQLITE_ROW) {
      const void *bytes = sqlite3_column_blob(st, 0);
      replay->assign((const char *)bytes, (size_t)sqlite3_column_bytes(st, 0));
   } else {
      *why = std::string("database: no replay for entry ") + std::to_string(out->id);
      found = STORE_ERROR;
   }
   sqlite3_finalize(st);
   return found;
}

int sqlite_find_score(SQLITE_SCORES *db, const std::string *sha256, int64_t id, SCORE_ENTRY *out,
                      std::string *replay, std::string *why)
{
   std::lock_guard<std::mutex> hold(db->lock);
   return find_locked(db, sha256, id, out, replay, why);
}

int sqlite_add_score(SQLITE_SCORES *db, const SCORE_ENTRY *entry, const std::string &replay, SCORE_ENTRY *out,
                     int *created, std::string *why)
{
   std::lock_guard<std::mutex> hold(db->lock);
   std::string ignored;
   // The insert and its replay share one IMMEDIATE transaction, so a failure in either rolls both
   // back.
   if (!run_sql(db->db, "BEGIN IMMEDIATE", why))
      return FALSE;
   int ok = FALSE;
   int64_t id = -1;
   sqlite3_stmt *st = prepare(db->db, SQL_ADD_ENTRY, why);
   if (st) {
      sqlite3_bind_text(st, 1, entry->sha256.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, entry->name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, entry->score);
      sqlite3_bind_int(st, 4, entry->level);
      sqlite3_bind_int64(st, 5, entry->submitted);
      int rc = sqlite3_step(st);
      // A returned row carries the new id; SQLITE_DONE with no row means the hash was already
      // stored, so id stays -1 and no replay is written.
      if (rc == SQLITE_ROW)
         id = sqlite3_column_int64(st, 0);
      ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
      if (!ok)
         *why = std::string("database: ") + sqlite3_errmsg(db->db);
      sqlite3_finalize(st);
   }
   if (ok && id >= 0) {
      st = prepare(db->db, SQL_ADD_REPLAY, why);
      ok = st != NULL;
      if (st) {
         sqlite3_bind_int64(st, 1, id);
         sqlite3_bind_blob(st, 2, replay.data(), (int)replay.size(), SQLITE_TRANSIENT);
         ok = sqlite3_step(st) == SQLITE_DONE;
         if (!ok)
            *why = std::string("database: ") + sqlite3_errmsg(db->db);
         sqlite3_finalize(st);
      }
   }
   if (!ok || !run_sql(db->db, "COMMIT", why)) {
      run_sql(db->db, "ROLLBACK", &ignored);
      return FALSE;
   }
   *created = id >= 0 ? TRUE : FALSE;
   // The entry is looked up by hash after the commit to fill its id and rank, whether it was
   // inserted now or before; STORE_NONE sets no message, hence the fallback text when *why is
   // still empty.
   if (find_locked(db, &entry->sha256, 0, out, NULL, why) != STORE_FOUND) {
      if (why->empty())
         *why = "database: the entry just stored is gone";
      return FALSE;
   }
   return TRUE;
}

int sqlite_list_scores(SQLITE_SCORES *db, int64_t offset, int limit, std::vector<SCORE_ENTRY> *out, int64_t *total,
                       std::string *why)
{
   std::lock_guard<std::mutex> hold(db->lock);
   out->clear();
   sqlite3_stmt *st = prepare(db->db, SQL_COUNT_ENTRIES, why);
   if (!st)
      return FALSE;
   int ok = sqlite3_step(st) == SQLITE_ROW;
   if (ok)
      *total = sqlite3_column_int64(st, 0);
   sqlite3_finalize(st);
   // The page is prepared only when the count succeeded; a failed count step leaves *why
   // untouched, so the connection's message is used below.
   st = ok ? prepare(db->db, SQL_ENTRIES_PAGE, why) : NULL;
   if (!st) {
      if (why->empty())
         *why = std::string("database: ") + sqlite3_errmsg(db->db);
      return FALSE;
   }
   sqlite3_bind_int(st, 1, limit);
   sqlite3_bind_int64(st, 2, offset);
   int rc;
   while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      SCORE_ENTRY e;
      read_entry(st, &e);
      out->push_back(e);
   }
   sqlite3_finalize(st);
   // Anything but SQLITE_DONE after the rows is an error, and *out keeps the rows read before it.
   if (rc != SQLITE_DONE) {
      *why = std::string("database: ") + sqlite3_errmsg(db->db);
      return FALSE;
   }
   return TRUE;
}
