/* store_postgres: the score store in a PostgreSQL database, through a few connections
   handed out one per call. Several servers may share the database: the unique hash and
   the database's ids keep concurrent inserts right. */
#ifndef SNOWHOLD_SERVER_STORE_POSTGRES_H
#define SNOWHOLD_SERVER_STORE_POSTGRES_H

#include "server/score_store.h"

typedef struct POSTGRES_SCORES POSTGRES_SCORES;

/* Connects to `url` (a libpq connection string) and migrates the schema, one server at a
   time. Null with *why. */
POSTGRES_SCORES *open_postgres_scores(const std::string &url, std::string *why);
void close_postgres_scores(POSTGRES_SCORES *db);

/* As the score_store operations of the same names, but a listed entry's rank is left 0:
   list_scores numbers them. */
int postgres_schema_version(POSTGRES_SCORES *db);
int postgres_add_score(POSTGRES_SCORES *db, const SCORE_ENTRY *entry, const std::string &replay, SCORE_ENTRY *out,
                       int *created, std::string *why);
/* The entry with the hash sha256 points to, or with the id when sha256 is null. */
int postgres_find_score(POSTGRES_SCORES *db, const std::string *sha256, int64_t id, SCORE_ENTRY *out,
                        std::string *replay, std::string *why);
int postgres_list_scores(POSTGRES_SCORES *db, int64_t offset, int limit, std::vector<SCORE_ENTRY> *out,
                         int64_t *total, std::string *why);

#endif
