// Where the game's files are found and where the player's own go: the joins, the XDG
// rules, the lookup order, and making the player's folders.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/common.h"
#include "support/paths.h"
#include "tests/testlib.h"

namespace {

// join_path folds ".." by removing the previous component without touching the file system.
// Doubled slashes collapse, an absolute second part replaces the first, and ".." at the root stays
// there. Surplus ".." on a relative path are kept, and an empty result becomes ".". Example:
// "/usr/games" + "../share/games/x" drops "games" and gives "/usr/share/games/x".
TEST(Paths, JoinFoldsDotDotLexically)
{
   struct Case {
      const char *a, *b, *joined;
   };
   const Case cases[] = {
      {"/usr/games", "../share/games/snowhold", "/usr/share/games/snowhold"},
      {"/tmp/p/games", "../share/games/snowhold", "/tmp/p/share/games/snowhold"},
      {"a", "b", "a/b"},
      {"a/b/", "./c", "a/b/c"},
      {"a", "/abs/x", "/abs/x"},
      {"/", "..", "/"},
      {"/", "../x", "/x"},
      {"a", "../../b", "../b"},
      {"..", "x", "../x"},
      {"a", "..", "."},
      {"", "b", "b"},
      {"/a//b", "c", "/a/b/c"},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.joined, join_path(c.a, c.b)) << c.a << " + " << c.b;
}

/* Sets or unsets environment variables for one test and puts them back after it. */
class Environment : public ::testing::Test {
 protected:
   // Variables that had a value before the test, with that value, set back in TearDown.
   std::vector<std::pair<std::string, std::string>> saved;
   // Variables that were absent before the test, removed again in TearDown.
   std::vector<std::string> unset_after;
   // The working directory at SetUp, so a test that changes into a temporary folder returns. It
   // falls back to "/" when getcwd fails.
   std::string old_dir;

   void SetUp() override
   {
      char here[4096];
      old_dir = getcwd(here, sizeof here) ? here : "/";
   }
   void set(const char *name, const char *value)
   {
      const char *old = getenv(name);
      if (old)
         saved.push_back({name, old});
      else
         unset_after.push_back(name);
      // A null value removes the variable, which lets a case test an absent one.
      if (value)
         setenv(name, value, 1);
      else
         unsetenv(name);
   }
   void TearDown() override
   {
      for (auto &s : saved)
         setenv(s.first.c_str(), s.second.c_str(), 1);
      for (auto &n : unset_after)
         unsetenv(n.c_str());
      // Aborting keeps later tests from running in the wrong directory when the old one cannot be
      // entered.
      if (chdir(old_dir.c_str()) != 0)
         abort();
   }
};

// HOME is fixed at /home/p. Absolute XDG variables get the program's folder name appended. Unset,
// empty or relative ones fall back to .config and .local/share under HOME.
TEST_F(Environment, PlayerFoldersFollowTheXdgRules)
{
   struct Case {
      const char *xdg_config, *xdg_data, *config_dir, *data_dir, *why;
   };
   const Case cases[] = {
      {"/x/conf", "/x/data", "/x/conf/snowhold", "/x/data/snowhold", "absolute variables are used"},
      {NULL, NULL, "/home/p/.config/snowhold", "/home/p/.local/share/snowhold", "unset: the defaults"},
      {"", "", "/home/p/.config/snowhold", "/home/p/.local/share/snowhold", "empty: the defaults"},
      {"rel/conf", "rel/data", "/home/p/.config/snowhold", "/home/p/.local/share/snowhold",
       "relative paths are ignored"},
   };
   set("HOME", "/home/p");
   for (const Case &c : cases) {
      set("XDG_CONFIG_HOME", c.xdg_config);
      set("XDG_DATA_HOME", c.xdg_data);
      EXPECT_EQ(c.config_dir, player_config_dir()) << c.why;
      EXPECT_EQ(c.data_dir, player_data_dir()) << c.why;
   }
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the text is on disk before the next line looks.
void write(const std::string &path, const std::string &text)
{
   std::ofstream(path) << text;
}

// HOME and the working directory lie in a fresh folder, so no real config file interferes. The
// candidates are tried in order: the working directory, the player's folder, then the installed
// data folder. find_config_file returns the first that exists as a regular file, and otherwise the
// first name.
TEST_F(Environment, ConfigFileTheFirstFoundWins)
{
   std::string root = make_temp_dir();
   std::string work = root + "/work";
   ASSERT_EQ(0, mkdir(work.c_str(), 0755));
   // From here on, the relative "config.txt" means a file in the empty work folder. TearDown
   // changes back.
   ASSERT_EQ(0, chdir(work.c_str()));
   set("HOME", (root + "/home").c_str());
   set("XDG_CONFIG_HOME", NULL);

   std::vector<std::string> candidates = config_file_candidates();
   ASSERT_EQ(3u, candidates.size());
   EXPECT_EQ("config.txt", candidates[0]);
   EXPECT_EQ(root + "/home/.config/snowhold/config.txt", candidates[1]);
   EXPECT_EQ(join_path(installed_data_dir(), "config.txt"), candidates[2]);

   EXPECT_EQ("config.txt", find_config_file()) << "none anywhere: the usual name, whose opening fails";
   ASSERT_EQ(TRUE, make_player_dir(root + "/home/.config/snowhold"));
   write(candidates[1], "player's");
   EXPECT_EQ(candidates[1], find_config_file());
   write("config.txt", "working directory's");
   EXPECT_EQ("config.txt", find_config_file());

   set("XDG_CONFIG_HOME", (root + "/elsewhere").c_str());
   ASSERT_EQ(0, unlink("config.txt"));
   // The working directory's file is gone and the player's folder now lies under the new
   // XDG_CONFIG_HOME, so no candidate exists and the first name comes back.
   EXPECT_EQ("config.txt", find_config_file()) << "the player's folder moved with XDG_CONFIG_HOME";
   ASSERT_EQ(0, mkdir("config.txt", 0755));
   EXPECT_EQ("config.txt", find_config_file()) << "a folder of that name is no file";
}

// A DATA folder in the working directory wins. Otherwise the installed one is used if it exists,
// and otherwise the relative name "DATA". data_file joins its argument under the result.
TEST_F(Environment, DataFolderIsTheWorkingDirectorysWhenItHasOne)
{
   std::string root = make_temp_dir();
   ASSERT_EQ(0, chdir(root.c_str()));
   const std::string installed = join_path(installed_data_dir(), "DATA");
   EXPECT_EQ(is_dir(installed) ? installed : "DATA", find_data_dir());
   ASSERT_EQ(0, mkdir("DATA", 0755));
   EXPECT_EQ("DATA", find_data_dir());
   EXPECT_EQ("DATA/GFX/ice.bmp", data_file("GFX/ice.bmp"));
}

// program_dir must be absolute and the folder of this test binary, which is why paths_test is
// expected inside it.
TEST(Paths, ProgramFolderAndWhatLiesRelativeToIt)
{
   const std::string dir = program_dir();
   ASSERT_EQ('/', dir[0]);
   EXPECT_EQ(TRUE, is_file(dir + "/paths_test"));
   EXPECT_EQ(dir + "/paths_test", program_path());
   // The installed data folder is derived from the program's folder, not from a fixed prefix.
   EXPECT_EQ(join_path(dir, "../share/games/snowhold"), installed_data_dir());
   std::vector<std::string> patches = patches_file_candidates();
   ASSERT_EQ(2u, patches.size());
   EXPECT_EQ(dir + "/patches.dat", patches[0]);
   EXPECT_EQ(installed_data_dir() + "/patches.dat", patches[1]);
}

// make_player_dir creates missing parents and gives the last folder mode 0700. It returns TRUE
// when the folder already exists, and FALSE for an empty path or when a file blocks the way.
TEST(Paths, MakePlayerDirMakesParentsPrivately)
{
   std::string root = make_temp_dir();
   std::string deep = root + "/a/b/snowhold";
   EXPECT_EQ(TRUE, make_player_dir(deep));
   struct stat st;
   ASSERT_EQ(0, stat(deep.c_str(), &st));
   EXPECT_EQ(0700u, st.st_mode & 0777);
   EXPECT_EQ(TRUE, make_player_dir(deep)) << "already there";
   write(root + "/file", "x");
   EXPECT_EQ(FALSE, make_player_dir(root + "/file/snowhold")) << "a file in the way";
   EXPECT_EQ(FALSE, make_player_dir(""));
}

} // namespace
