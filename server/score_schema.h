/* score_schema: the SQL both score store back ends run, written once with ?N parameters
   and handed out in each database's spelling, and the schema's migrations in order with
   the check that a database is not ahead of them. */
#ifndef SNOWHOLD_SERVER_SCORE_SCHEMA_H
#define SNOWHOLD_SERVER_SCORE_SCHEMA_H

#include <stddef.h>

#include <string>
#include <vector>

enum { SQL_SQLITE, SQL_POSTGRESQL };

/* The statements, by number. Every entry query gives the columns id, rank, name, score,
   level, submitted, sha256 in that order. */
enum {
   SQL_ENTRY_BY_ID,     /* ?1 id */
   SQL_ENTRY_BY_HASH,   /* ?1 sha256 */
   SQL_ENTRIES_PAGE,    /* ?1 limit, ?2 offset: rank holds 0, the caller counts */
   SQL_COUNT_ENTRIES,
   SQL_REPLAY_BY_ID,    /* ?1 id: the replay's bytes */
   SQL_ADD_ENTRY,       /* ?1 sha256, ?2 name, ?3 score, ?4 level, ?5 submitted; nothing
                           when the hash is there (the caller then looks it up) */
   SQL_ADD_REPLAY,      /* ?1 id, ?2 bytes */
   SQL_SCHEMA_VERSION,  /* the highest version applied */
   SQL_COUNT
};

/* The statement in the dialect's spelling ($N for PostgreSQL). */
std::string score_sql(int statement, int dialect);

/* The table of versions, made first so that it can be read. */
std::string score_version_table_sql(int dialect);

/* The steps that bring a schema of version N to N + 1, from 0 on; step i ends with the
   version table at i + 1. */
std::vector<std::string> score_migrations(int dialect);

/* FALSE with *why when a schema at version `at` is newer than the `steps` migrations this
   server knows: it cannot tell what such a schema holds. */
int check_schema_version(int at, size_t steps, std::string *why);

#endif
