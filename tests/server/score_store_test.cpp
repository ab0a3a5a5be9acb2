// The score store, one suite run against both back ends: SQLite in a temporary file, and
// PostgreSQL in a fresh database of the cluster SNOWHOLD_TEST_POSTGRES names (the test
// runner starts one; without it the PostgreSQL half is skipped, but not in CI).
#include "server/score_store.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <pqxx/pqxx>
#include <sqlite3.h>
#include <set>
#include <thread>

#include "support/common.h"
#include "tests/testlib.h"

namespace {

/* A store of each kind, made empty for every test. */
class StoreTest : public ::testing::TestWithParam<const char *> {
 protected:
   // What open_score_store is given: a file path for SQLite, a connection string for PostgreSQL.
   std::string where;
   // Set only for SQLite, as pg_name is only for PostgreSQL; TearDown cleans up whichever is not
   // empty.
   std::string dir;
   std::string pg_base, pg_name;
   SCORE_STORE *store = NULL;

   void SetUp() override
   {
      if (std::string(GetParam()) == "sqlite") {
         dir = make_temp_dir();
         where = dir + "/scores.sqlite";
      } else {
         const char *base = getenv("SNOWHOLD_TEST_POSTGRES");
         // Unset or empty skips the PostgreSQL half, except when CI is "true", where it fails;
         // FAIL() returns from SetUp before GTEST_SKIP is reached.
         if (!base || !*base) {
            const char *ci = getenv("CI");
            if (ci && std::string(ci) == "true")
               FAIL() << "SNOWHOLD_TEST_POSTGRES is not set: CI runs the PostgreSQL half";
            GTEST_SKIP() << "no PostgreSQL for the tests (SNOWHOLD_TEST_POSTGRES unset): the PostgreSQL half is skipped";
         }
         pg_base = base;
         // One database per process and test, so runs side by side do not share tables; the name
         // of a parameterized test carries its parameter after a slash.
         pg_name = "scores_test_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
         // Every character that is not a letter or digit becomes '_' and letters go to lower case,
         // since the name goes into the SQL unquoted and PostgreSQL folds unquoted names to lower
         // case.
         for (char &c : pg_name)
            c = isalnum((unsigned char)c) ? (char)tolower(c) : '_';
         // A nontransaction, because PostgreSQL does not run CREATE or DROP DATABASE inside a
         // transaction block; a database of the same name left behind is dropped first.
         pqxx::connection c(pg_base);
         pqxx::nontransaction n(c);
         n.exec("DROP DATABASE IF EXISTS " + pg_name);
         n.exec("CREATE DATABASE " + pg_name);
         /* the same cluster and options, another database */
         const size_t q = pg_base.find('?');
         const std::string path = pg_base.substr(0, q);
         where = path.substr(0, path.rfind('/') + 1) + pg_name + (q == std::string::npos ? "" : pg_base.substr(q));
      }
      std::string why;
      store = open_score_store(where, &why);
      ASSERT_NE(nullptr, store) << why;
   }
   void TearDown() override
   {
      close_score_store(store);
      if (!dir.empty())
         std::filesystem::remove_all(dir);
      // The store is closed above first, because PostgreSQL refuses to drop a database that still
      // has connections.
      if (!pg_name.empty()) {
         pqxx::connection c(pg_base);
         pqxx::nontransaction n(c);
         n.exec("DROP DATABASE IF EXISTS " + pg_name);
      }
   }

   // Stores one entry with level 3 and a fixed submission time and returns the entry the store
   // holds for the hash, new or earlier; created gets what add_score reported, and into picks
   // another store for the concurrency test.
   SCORE_ENTRY add(const std::string &hash, int score, const std::string &name = "A", int *created = NULL,
                   const std::string &replay = "bytes", SCORE_STORE *into = NULL)
   {
      SCORE_ENTRY e = {0, 0, name, score, 3, 1765000000, hash}, out = SCORE_ENTRY();
      int made = -1;
      std::string why;
      EXPECT_TRUE(add_score(into ? into : store, &e, replay, &out, &made, &why)) << why;
      if (created)
         *created = made;
      return out;
   }
};

TEST_P(StoreTest, TheTableRanksByScoreThenEarlierSubmission)
{
   /* 90 first; of the two 70s and the two 50s, the one stored first */
   const struct { const char *hash; int score; int rank; } rows[] = {
      {"h50a", 50, 4}, {"h70a", 70, 2}, {"h50b", 50, 5}, {"h90", 90, 1}, {"h70b", 70, 3}};
   for (const auto &r : rows)
      add(r.hash, r.score);
   std::vector<SCORE_ENTRY> all;
   int64_t total = 0;
   std::string why;
   ASSERT_TRUE(list_scores(store, 0, 10, &all, &total, &why)) << why;
   ASSERT_EQ(5, total);
   ASSERT_EQ(5u, all.size());
   const char *order[] = {"h90", "h70a", "h70b", "h50a", "h50b"};
   for (int i = 0; i < 5; i++) {
      EXPECT_EQ(order[i], all[i].sha256) << "place " << i;
      EXPECT_EQ(i + 1, all[i].rank);
   }
   // The rank must agree whether an entry is found by hash or by id, not only in the list.
   for (const auto &r : rows) {
      SCORE_ENTRY e;
      ASSERT_EQ(STORE_FOUND, find_score_by_hash(store, r.hash, &e, &why)) << why;
      EXPECT_EQ(r.rank, e.rank) << r.hash;
      SCORE_ENTRY by_id;
      ASSERT_EQ(STORE_FOUND, get_score(store, e.id, &by_id, NULL, &why)) << why;
      EXPECT_EQ(r.rank, by_id.rank) << r.hash;
   }
   /* a page in the middle, and one past the end */
   ASSERT_TRUE(list_scores(store, 2, 2, &all, &total, &why)) << why;
   // Offset 2 and count 2 give places 3 and 4; at offset 5 the page is empty while total still
   // counts all 5 rows.
   ASSERT_EQ(2u, all.size());
   EXPECT_EQ("h70b", all[0].sha256);
   EXPECT_EQ(3, all[0].rank);
   EXPECT_EQ("h50a", all[1].sha256);
   ASSERT_TRUE(list_scores(store, 5, 10, &all, &total, &why)) << why;
   EXPECT_TRUE(all.empty());
   EXPECT_EQ(5, total);
}

TEST_P(StoreTest, AHashStoredTwiceKeepsTheFirstEntry)
{
   int created = -1;
   const SCORE_ENTRY first = add("same", 120, "FIRST", &created);
   EXPECT_EQ(TRUE, created);
   // A second add with the same hash but another score, name and replay reports nothing created
   // and returns the first entry unchanged.
   const SCORE_ENTRY again = add("same", 999, "SECOND", &created, "other bytes");
   EXPECT_EQ(FALSE, created);
   EXPECT_EQ(first.id, again.id);
   EXPECT_EQ("FIRST", again.name);
   EXPECT_EQ(120, again.score);
   std::string replay, why;
   SCORE_ENTRY e;
   ASSERT_EQ(STORE_FOUND, get_score(store, first.id, &e, &replay, &why)) << why;
   // The stored replay bytes are not replaced either.
   EXPECT_EQ("bytes", replay);
}

TEST_P(StoreTest, EntriesAndReplaysComeBackAsStored)
{
   std::string replay;
   for (int i = 0; i < 256; i++)
      replay += (char)i; /* every byte value, NUL and 0xFF among them */
   // A name with markup and quote characters, and a replay holding every byte value, must both
   // come back byte for byte.
   const SCORE_ENTRY in = add("bin", 4321, "Mr <b>&\"'", NULL, replay);
   SCORE_ENTRY e;
   std::string back, why;
   ASSERT_EQ(STORE_FOUND, get_score(store, in.id, &e, &back, &why)) << why;
   EXPECT_EQ(replay, back);
   EXPECT_EQ("Mr <b>&\"'", e.name);
   EXPECT_EQ(4321, e.score);
   EXPECT_EQ(3, e.level);
   EXPECT_EQ("2025-12-06", score_date(e.submitted));
   // An id 1000 past the stored one and an unknown hash give STORE_NONE rather than an error.
   EXPECT_EQ(STORE_NONE, get_score(store, in.id + 1000, &e, &back, &why));
   EXPECT_EQ(STORE_NONE, find_score_by_hash(store, "nothing", &e, &why));
}

TEST_P(StoreTest, ReopeningKeepsTheTableAndRefusesANewerSchema)
{
   add("kept", 10);
   EXPECT_EQ(1, score_store_schema_version(store));
   // Reopening the same file or database must keep the rows and schema version 1.
   close_score_store(store);
   std::string why;
   store = open_score_store(where, &why);
   ASSERT_NE(nullptr, store) << why;
   EXPECT_EQ(1, score_store_schema_version(store));
   SCORE_ENTRY e;
   EXPECT_EQ(STORE_FOUND, find_score_by_hash(store, "kept", &e, &why));
   close_score_store(store);
   // Cleared so that TearDown does not close it a second time should an assertion below stop the
   // test.
   store = NULL;

   /* a schema from a later server is not written over */
   if (std::string(GetParam()) == "sqlite") {
      sqlite3 *db = NULL;
      ASSERT_EQ(SQLITE_OK, sqlite3_open(where.c_str(), &db));
      // Writes a newer version straight into schema_version with the back end's own client, around
      // the store.
      EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "INSERT INTO schema_version VALUES (7)", NULL, NULL, NULL));
      sqlite3_close(db);
   } else {
      pqxx::connection c(where);
      pqxx::work w(c);
      w.exec("INSERT INTO schema_version VALUES (7)");
      w.commit();
   }
   store = open_score_store(where, &why);
   EXPECT_EQ(nullptr, store);
   // The open must fail and name the version it found.
   EXPECT_NE(std::string::npos, why.find("schema version 7 is newer")) << why;
}

TEST_P(StoreTest, ConcurrentInsertsFromTwoStoresLoseNothingAndStoreEachHashOnce)
{
   /* two stores on one database, as two servers; every hash is raced by two threads */
   std::string why;
   SCORE_STORE *second = open_score_store(where, &why);
   ASSERT_NE(nullptr, second) << why;
   // Threads 2k and 2k+1 race on the same 60 hashes, giving 8 / 2 × 60 = 240 distinct hashes from
   // 480 adds.
   const int THREADS = 8, HASHES = 60;
   std::atomic<int> created_count(0);
   std::vector<std::vector<int64_t>> ids(THREADS);
   std::vector<std::thread> threads;
   for (int t = 0; t < THREADS; t++) {
      threads.emplace_back([&, t] {
         for (int i = 0; i < HASHES; i++) {
            const int h = (t / 2) * HASHES + i; /* threads 2k and 2k+1 share their hashes */
            int created = -1;
            const SCORE_ENTRY e =
               add("race" + std::to_string(h), h % 37, "T" + std::to_string(t), &created, "r", t % 2 ? second : store);
            // created_count is atomic because every thread adds to it; ids has one vector per
            // thread, so those pushes never share.
            if (created == TRUE)
               created_count++;
            ids[t].push_back(e.id);
         }
      });
   }
   for (std::thread &t : threads)
      t.join();
   close_score_store(second);

   const int distinct = THREADS / 2 * HASHES;
   // Each hash is created exactly once, so 240 creations in all.
   EXPECT_EQ(distinct, created_count.load());
   for (int t = 0; t < THREADS; t += 2)
      EXPECT_EQ(ids[t], ids[t + 1]) << "the racing pair " << t << " saw other entries";
   std::vector<SCORE_ENTRY> all;
   int64_t total = 0;
   ASSERT_TRUE(list_scores(store, 0, 1000, &all, &total, &why)) << why;
   EXPECT_EQ(distinct, total);
   std::set<int64_t> seen;
   for (size_t i = 0; i < all.size(); i++) {
      seen.insert(all[i].id);
      EXPECT_EQ((int64_t)i + 1, all[i].rank);
      if (i > 0) {
         // Order is score descending, then id ascending for equal scores, and ranks run 1, 2, 3
         // with no gap.
         EXPECT_TRUE(all[i - 1].score > all[i].score ||
                     (all[i - 1].score == all[i].score && all[i - 1].id < all[i].id))
            << "out of order at " << i;
      }
   }
   EXPECT_EQ((size_t)distinct, seen.size());
}

// The parameter string names each instance, so tests show as .../sqlite and .../postgresql, and
// GetParam() picks the back end in SetUp.
INSTANTIATE_TEST_SUITE_P(BothDatabases, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

} // namespace
