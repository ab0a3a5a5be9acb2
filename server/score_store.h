/* score_store: the world table's entries and their replay files, in SQLite (a file path)
   or PostgreSQL (a postgresql:// address). The store owns its connections; opening it
   creates or migrates the schema. Safe to call from many threads at once, and several
   servers may share one PostgreSQL database. */
#ifndef SNOWHOLD_SERVER_SCORE_STORE_H
#define SNOWHOLD_SERVER_SCORE_STORE_H

#include <stdint.h>

#include <string>
#include <vector>

/* One entry of the table. Ranks count from 1: a higher score first, and among equal
   scores the earlier submission (the smaller id) first. */
typedef struct SCORE_ENTRY {
   int64_t id;
   int64_t rank;          /* 0 where the call says it is not filled */
   std::string name;      /* as clean_player_name leaves it */
   int score, level;
   int64_t submitted;     /* seconds since 1970, UTC */
   std::string sha256;    /* of the replay file, lower-case hex */
} SCORE_ENTRY;

typedef struct SCORE_STORE SCORE_STORE;

/* What a lookup found. */
enum { STORE_FOUND, STORE_NONE, STORE_ERROR };

/* Opens the store at `where`: "postgresql://..." (or "postgres://...") for PostgreSQL,
   anything else a SQLite file (its folder must exist). Creates the schema, or brings an
   older one up to date. Null with the reason in *why. */
SCORE_STORE *open_score_store(const std::string &where, std::string *why);
void close_score_store(SCORE_STORE *store); /* null is fine */

/* "sqlite" or "postgresql". */
const char *score_store_kind(const SCORE_STORE *store);

/* The schema version the store is at (the number its schema_version table holds). */
int score_store_schema_version(SCORE_STORE *store);

/* Stores a new entry (name, score, level, sha256 and submitted from *entry) with its
   replay. *out gets the entry with its id and rank. When the hash is stored already, by
   this call's race or long ago, nothing is added, *out is that entry and *created is
   FALSE. FALSE with *why on a database error. */
int add_score(SCORE_STORE *store, const SCORE_ENTRY *entry, const std::string &replay, SCORE_ENTRY *out,
              int *created, std::string *why);

/* The entry with that replay hash, with its rank. */
int find_score_by_hash(SCORE_STORE *store, const std::string &sha256, SCORE_ENTRY *out, std::string *why);

/* The entry with that id, with its rank; the replay file too when `replay` is not null. */
int get_score(SCORE_STORE *store, int64_t id, SCORE_ENTRY *out, std::string *replay, std::string *why);

/* At most `limit` entries from rank offset + 1 on, best first, with their ranks; *total
   gets the number of entries in the table. FALSE with *why on a database error. */
int list_scores(SCORE_STORE *store, int64_t offset, int limit, std::vector<SCORE_ENTRY> *out, int64_t *total,
                std::string *why);

/* "YYYY-MM-DD" of a time in seconds since 1970, UTC. */
std::string score_date(int64_t submitted);

#endif
