/*
 * Picks one of two back ends from the address and forwards each operation to it. SCORE_STORE holds
 * two pointers, and after a successful open exactly one of them is set; each call tests sqlite
 * first, so a store whose SQLite pointer is null is treated as PostgreSQL. list_scores is the one
 * call that adds work of its own: it numbers the page's ranks, which neither back end fills for a
 * listing.
 */
#include "server/score_store.h"

#include <time.h>

#include "server/store_postgres.h"
#include "server/store_sqlite.h"
#include "support/common.h"

struct SCORE_STORE {
   SQLITE_SCORES *sqlite;     /* one of the two */
   POSTGRES_SCORES *postgres;
};

static int is_postgres_url(const std::string &where)
{
   return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

SCORE_STORE *open_score_store(const std::string &where, std::string *why)
{
   SCORE_STORE *s = new SCORE_STORE{NULL, NULL};
   if (is_postgres_url(where))
      s->postgres = open_postgres_scores(where, why);
   else
      s->sqlite = open_sqlite_scores(where, why);
   // Both are null only when the chosen back end failed, and its open call has already filled
   // *why.
   if (!s->sqlite && !s->postgres) {
      delete s;
      return NULL;
   }
   return s;
}

void close_score_store(SCORE_STORE *store)
{
   if (!store)
      return;
   close_sqlite_scores(store->sqlite);
   close_postgres_scores(store->postgres);
   delete store;
}

const char *score_store_kind(const SCORE_STORE *store)
{
   return store->sqlite ? "sqlite" : "postgresql";
}

int score_store_schema_version(SCORE_STORE *store)
{
   return store->sqlite ? sqlite_schema_version(store->sqlite) : postgres_schema_version(store->postgres);
}

int add_score(SCORE_STORE *store, const SCORE_ENTRY *entry, const std::string &replay, SCORE_ENTRY *out,
              int *created, std::string *why)
{
   return store->sqlite ? sqlite_add_score(store->sqlite, entry, replay, out, created, why)
                        : postgres_add_score(store->postgres, entry, replay, out, created, why);
}

int find_score_by_hash(SCORE_STORE *store, const std::string &sha256, SCORE_ENTRY *out, std::string *why)
{
   return store->sqlite ? sqlite_find_score(store->sqlite, &sha256, 0, out, NULL, why)
                        : postgres_find_score(store->postgres, &sha256, 0, out, NULL, why);
}

int get_score(SCORE_STORE *store, int64_t id, SCORE_ENTRY *out, std::string *replay, std::string *why)
{
   return store->sqlite ? sqlite_find_score(store->sqlite, NULL, id, out, replay, why)
                        : postgres_find_score(store->postgres, NULL, id, out, replay, why);
}

int list_scores(SCORE_STORE *store, int64_t offset, int limit, std::vector<SCORE_ENTRY> *out, int64_t *total,
                std::string *why)
{
   // Each back end clears *out first, so the numbering below covers only this page: offset 20
   // gives ranks 21, 22 and so on.
   const int ok = store->sqlite ? sqlite_list_scores(store->sqlite, offset, limit, out, total, why)
                                : postgres_list_scores(store->postgres, offset, limit, out, total, why);
   /* the page comes best first, so its ranks run on from the offset */
   for (size_t i = 0; i < out->size(); i++)
      (*out)[i].rank = offset + (int64_t)i + 1;
   return ok;
}

std::string score_date(int64_t submitted)
{
   const time_t t = (time_t)submitted;
   struct tm utc;
   char text[16] = "";
   // When gmtime_r fails the buffer stays empty and an empty string is returned; for 0 the result
   // is "1970-01-01".
   if (gmtime_r(&t, &utc))
      strftime(text, sizeof text, "%Y-%m-%d", &utc);
   return text;
}
