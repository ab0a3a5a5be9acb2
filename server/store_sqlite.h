/* store_sqlite: the score store in one SQLite file, through one connection that a mutex
   keeps to one statement at a time; other processes on the same file wait their turn. */
#ifndef SNOWHOLD_SERVER_STORE_SQLITE_H
#define SNOWHOLD_SERVER_STORE_SQLITE_H

#include "server/score_store.h"

typedef struct SQLITE_SCORES SQLITE_SCORES;

/* Opens or creates the file and migrates its schema. Null with *why. */
SQLITE_SCORES *open_sqlite_scores(const std::string &path, std::string *why);
void close_sqlite_scores(SQLITE_SCORES *db);

/* As the score_store operations of the same names, but a listed entry's rank is left 0:
   list_scores numbers them. */
int sqlite_schema_version(SQLITE_SCORES *db);
int sqlite_add_score(SQLITE_SCORES *db, const SCORE_ENTRY *entry, const std::string &replay, SCORE_ENTRY *out,
                     int *created, std::string *why);
/* The entry with the hash sha256 points to, or with the id when sha256 is null. */
int sqlite_find_score(SQLITE_SCORES *db, const std::string *sha256, int64_t id, SCORE_ENTRY *out,
                      std::string *replay, std::string *why);
int sqlite_list_scores(SQLITE_SCORES *db, int64_t offset, int limit, std::vector<SCORE_ENTRY> *out, int64_t *total,
                       std::string *why);

#endif
