#include "server/score_schema.h"

#include "support/common.h"

/* Rank: the entries of a higher score, then those of the same score submitted before
   (a smaller id), counted apart so that each count is a range of the ranking index. */
#define ENTRY_COLUMNS \
   "s.id, (SELECT count(*) FROM scores h WHERE h.score > s.score) + " \
   "(SELECT count(*) FROM scores e WHERE e.score = s.score AND e.id < s.id) + 1, " \
   "s.name, s.score, s.level, s.submitted, s.sha256"

static const char *const statements[SQL_COUNT] = {
   "SELECT " ENTRY_COLUMNS " FROM scores s WHERE s.id = ?1",
   "SELECT " ENTRY_COLUMNS " FROM scores s WHERE s.sha256 = ?1",
   "SELECT s.id, 0, s.name, s.score, s.level, s.submitted, s.sha256 FROM scores s "
   "ORDER BY s.score DESC, s.id ASC LIMIT ?1 OFFSET ?2",
   "SELECT count(*) FROM scores",
   "SELECT data FROM replays WHERE score_id = ?1",
   "INSERT INTO scores (sha256, name, score, level, submitted) VALUES (?1, ?2, ?3, ?4, ?5) "
   "ON CONFLICT (sha256) DO NOTHING RETURNING id",
   "INSERT INTO replays (score_id, data) VALUES (?1, ?2)",
   "SELECT coalesce(max(version), 0) FROM schema_version",
};

std::string score_sql(int statement, int dialect)
{
   std::string sql = statements[statement];
   if (dialect == SQL_POSTGRESQL)
      for (char &c : sql)
         if (c == '?')
            c = '$';
   return sql;
}

std::string score_version_table_sql(int)
{
   return "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
}

std::vector<std::string> score_migrations(int dialect)
{
   const bool pg = dialect == SQL_POSTGRESQL;
   /* the replays sit in a table of their own, so that the ranking scans stay small */
   return {
      std::string("CREATE TABLE scores (") +
         (pg ? "id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, " : "id INTEGER PRIMARY KEY AUTOINCREMENT, ") +
         "sha256 TEXT NOT NULL UNIQUE, name TEXT NOT NULL, score INTEGER NOT NULL, "
         "level INTEGER NOT NULL, submitted BIGINT NOT NULL);\n"
         "CREATE INDEX scores_ranking ON scores (score DESC, id ASC);\n"
         "CREATE TABLE replays (score_id BIGINT PRIMARY KEY REFERENCES scores (id), data " +
         (pg ? "BYTEA" : "BLOB") + " NOT NULL);\n"
         "INSERT INTO schema_version (version) VALUES (1)",
   };
}

int check_schema_version(int at, size_t steps, std::string *why)
{
   if (at <= (int)steps)
      return TRUE;
   *why = "database: schema version " + std::to_string(at) + " is newer than this server's " + std::to_string(steps);
   return FALSE;
}
