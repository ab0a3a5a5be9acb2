// settings.cfg: what is saved reads back, what else the file holds stays, Allegro's own
// configuration is untouched, and a damaged file is ignored with one line, then set
// aside before anything is written over it.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <allegro.h>

#include "tests/testlib.h"

namespace {

// Each field set here differs from init_settings' defaults (scale 1, music 1, fullscreen 0). A
// field that is not saved or loaded therefore shows up in a comparison.
SETTINGS chosen(void)
{
   SETTINGS s;
   init_settings(&s);
   s.scale = 3;
   s.fullscreen = 1;
   s.music = 0;
   s.sounds = 0;
   strcpy(s.name, "Mrs Claus");
   return s;
}

// Only these six fields are compared. The pad and demo fields are checked by their own tests.
void expect_same(const SETTINGS &a, const SETTINGS &b, const std::string &why)
{
   EXPECT_EQ(a.scale, b.scale) << why;
   EXPECT_EQ(a.fullscreen, b.fullscreen) << why;
   EXPECT_EQ(a.music, b.music) << why;
   EXPECT_EQ(a.sounds, b.sounds) << why;
   EXPECT_STREQ(a.name, b.name) << why;
   EXPECT_STREQ(a.score_server, b.score_server) << why;
}

// SetUp does not make the player's folder. A test with no write() therefore has no file, and
// save_settings must make the folder itself.
class Settings : public ::testing::Test {
 protected:
   std::string dir, path;
   void SetUp() override
   {
      start_headless_allegro();
      dir = make_temp_dir();
      path = dir + "/snowhold/settings.cfg";
   }
   void write(const std::string &text)
   {
      ASSERT_TRUE(make_player_dir_for_test());
      // Binary mode passes every byte through unchanged, including the NUL bytes of one damaged
      // case.
      std::ofstream(path, std::ios::binary) << text;
   }
   // EEXIST is accepted so write() can be called again within one test.
   bool make_player_dir_for_test() { return mkdir((dir + "/snowhold").c_str(), 0700) == 0 || errno == EEXIST; }
};

TEST_F(Settings, RoundTripKeepsWhatElseTheFileHolds)
{
   // This file holds a comment, an unknown key and a second section with its own scale. The save
   // must keep all of them and change only the top-level scale.
   write("# my own note\nscale = 2\nfavourite = cocoa\n[elsewhere]\nscale = 7\n");
   const SETTINGS s = chosen();
   std::string notice;
   ASSERT_EQ(TRUE, save_settings(&s, path, &notice)) << notice;

   SETTINGS back;
   init_settings(&back);
   ASSERT_EQ(TRUE, load_settings(&back, path, &notice)) << notice;
   EXPECT_EQ("", notice);
   expect_same(s, back, "read back");

   const std::string text = read_file(path);
   for (const char *kept : {"# my own note", "favourite = cocoa", "[elsewhere]", "scale = 7", "scale = 3",
                            "name = Mrs Claus"})
      EXPECT_NE(std::string::npos, text.find(kept)) << kept << " in\n" << text;
}

TEST_F(Settings, FullScreenNotChosenIsNoKey)
{
   SETTINGS s;
   init_settings(&s);
   std::string notice;
   ASSERT_EQ(TRUE, save_settings(&s, path, &notice)) << notice << ": the folder is made";
   EXPECT_EQ(std::string::npos, read_file(path).find("fullscreen"));
   EXPECT_EQ(std::string::npos, read_file(path).find("name"));

   // Loading into chosen() shows which keys the default save wrote. scale and music are
   // overwritten with 1, while fullscreen and name keep the record's values.
   SETTINGS back = chosen();
   ASSERT_EQ(TRUE, load_settings(&back, path, &notice));
   EXPECT_EQ(1, back.fullscreen) << "no key: the record keeps its own";
   EXPECT_STREQ("Mrs Claus", back.name);
   EXPECT_EQ(1, back.scale);
   EXPECT_EQ(1, back.music);
}

TEST_F(Settings, AllegrosOwnConfigurationStays)
{
   const char data[] = "[sound]\npatches = /somewhere/patches.dat\n";
   override_config_data(data, (int)strlen(data));
   // 19 is the length of the text, which has no terminating NUL in it.
   set_config_data("[mine]\nkey = value\n", 19);
   const SETTINGS s = chosen();
   SETTINGS back;
   init_settings(&back);
   std::string notice;
   save_settings(&s, path, &notice);
   load_settings(&back, path, &notice);
   EXPECT_STREQ("/somewhere/patches.dat", get_config_string("sound", "patches", ""));
   EXPECT_STREQ("value", get_config_string("mine", "key", ""));
   // A lookup with no section finds no scale key, so nothing was written into Allegro's
   // configuration.
   EXPECT_STREQ("", get_config_string(NULL, "scale", "")) << "the settings did not leak into it";
   expect_same(s, back, "written to the file, not to the override");
   EXPECT_NE(std::string::npos, read_file(path).find("scale = 3"));
   // The override is cleared so it cannot reach later tests.
   override_config_file(NULL);
}

TEST_F(Settings, SpellingsOfTheSwitches)
{
   struct Case {
      const char *value;
      int on;
   };
   // Both cases count: "Yes" and "OFF" must be read the same as "yes" and "off".
   const Case cases[] = {{"0", 0}, {"1", 1}, {"no", 0}, {"Yes", 1}, {"OFF", 0}, {"on", 1}, {"false", 0}, {"true", 1}};
   for (const Case &c : cases) {
      write(std::string("music = ") + c.value + "\n");
      SETTINGS s;
      init_settings(&s);
      // The field is preset to the opposite value, so a load that changes nothing fails the check.
      s.music = !c.on;
      std::string notice;
      EXPECT_EQ(TRUE, load_settings(&s, path, &notice)) << c.value << ": " << notice;
      EXPECT_EQ(c.on, s.music) << c.value;
   }
}

TEST_F(Settings, TheDemosAreOnUntilTheFileSaysOff)
{
   SETTINGS s;
   init_settings(&s);
   EXPECT_EQ(1, s.demo) << "a new player sees the demos";
   write("demo = off\n");
   std::string notice;
   EXPECT_EQ(TRUE, load_settings(&s, path, &notice)) << notice;
   EXPECT_EQ(0, s.demo);
   write("demo = later\n");
   init_settings(&s);
   // One bad value fails the whole load.
   EXPECT_EQ(FALSE, load_settings(&s, path, &notice)) << "a demo switch that is neither on nor off is damage";
}

TEST_F(Settings, ADamagedFileIsIgnoredWithOneLine)
{
   struct Case {
      std::string text;
      const char *why;
   };
   const Case cases[] = {
      {"scale = 9\n", "a scale past 4"},
      {"scale = 0\n", "a scale of 0"},
      {"scale = two\n", "a scale that is no number"},
      {"scale = 2x\n", "a number with a tail"},
      {"music = maybe\n", "a switch that is neither on nor off"},
      {"fullscreen = 2\n", "fullscreen 2"},
      {"music = 1\nthis line means nothing\n", "a line that is no key = value"},
      {"= 3\n", "a value without a key"},
      {std::string("scale = 2\n\0\0\0", 13), "NUL bytes"},
      {"pad_deadzone = 91\n", "a dead zone past 90 per cent"},
      {"pad_deadzone = -1\n", "a dead zone below 0"},
      {"pad_speed = 9\n", "a pad speed below 10 per cent"},
      {"pad_speed = 401\n", "a pad speed past 400 per cent"},
      {"pad_speed = fast\n", "a pad speed that is no number"},
      {"score_server = ftp://scores.example.org\n", "a score server that is no http address"},
      {"score_server = scores.example.org\n", "a score server without its scheme"},
      {"score_server = http://a b\n", "a score server with a blank"},
      {"score_server = https://" + std::string(250, 'x') + "\n", "a score server past 255 characters"},
   };
   for (const Case &c : cases) {
      write(c.text);
      SETTINGS s = chosen();
      std::string notice;
      EXPECT_EQ(FALSE, load_settings(&s, path, &notice)) << c.why;
      // A failed load changes nothing, not even keys read before the bad line. The "music = 1"
      // case would otherwise turn chosen's music back on.
      expect_same(chosen(), s, c.why);
      EXPECT_NE(std::string::npos, notice.find(path)) << c.why << ": " << notice;
      EXPECT_EQ(std::string::npos, notice.find('\n')) << c.why << ": one line";
   }
}

// 0 and 400 are the edges of the allowed ranges, so both must load.
TEST_F(Settings, ThePadsKeysAreReadAndKeptThroughASave)
{
   write("pad_deadzone = 0\npad_speed = 400\n");
   SETTINGS s;
   init_settings(&s);
   std::string notice;
   ASSERT_EQ(TRUE, load_settings(&s, path, &notice)) << notice;
   EXPECT_EQ(0, s.pad_deadzone);
   EXPECT_EQ(400, s.pad_speed);
   ASSERT_EQ(TRUE, save_settings(&s, path, &notice)) << notice;
   SETTINGS back;
   init_settings(&back);
   ASSERT_EQ(TRUE, load_settings(&back, path, &notice)) << notice;
   EXPECT_EQ(0, back.pad_deadzone) << "the game writes them never, and keeps them";
   EXPECT_EQ(400, back.pad_speed);
}

// The damaged text is copied byte for byte to path + ".bad" before the new file is written. The
// new file then loads.
TEST_F(Settings, ADamagedFileIsSetAsideBeforeASave)
{
   write("scale = 9\nfavourite = cocoa\n");
   const SETTINGS s = chosen();
   std::string notice;
   ASSERT_EQ(TRUE, save_settings(&s, path, &notice)) << notice;
   EXPECT_EQ("scale = 9\nfavourite = cocoa\n", read_file(path + ".bad"));
   SETTINGS back;
   init_settings(&back);
   EXPECT_EQ(TRUE, load_settings(&back, path, &notice)) << notice;
   expect_same(s, back, "the new file");
}

TEST_F(Settings, NoScoreServerUnlessOneIsSet)
{
   SETTINGS s;
   init_settings(&s);
   EXPECT_STREQ("", s.score_server);
   std::string notice;
   ASSERT_EQ(TRUE, save_settings(&s, path, &notice)) << notice;
   EXPECT_EQ(std::string::npos, read_file(path).find("score_server")) << read_file(path);
   write("score_server =\n");
   init_settings(&s);
   EXPECT_EQ(TRUE, load_settings(&s, path, &notice)) << notice;
   EXPECT_STREQ("", s.score_server) << "an empty value names no server";
   write("score_server = https://scores.example.org/snowhold\n");
   EXPECT_EQ(TRUE, load_settings(&s, path, &notice)) << notice;
   EXPECT_STREQ("https://scores.example.org/snowhold", s.score_server);
   const SETTINGS switched = s;
   ASSERT_EQ(TRUE, save_settings(&switched, path, &notice)) << notice;
   EXPECT_NE(std::string::npos, read_file(path).find("score_server = https://scores.example.org/snowhold"))
      << "the player's own key stays through the game's save";
}

TEST_F(Settings, NoFileIsTheDefaults)
{
   SETTINGS s = chosen();
   // The notice is preset so the test can see that a load with no file clears it.
   std::string notice = "x";
   EXPECT_EQ(TRUE, load_settings(&s, path, &notice));
   EXPECT_EQ("", notice);
   expect_same(chosen(), s, "nothing read");
}

TEST_F(Settings, NamesWithTheFormatsSeparatorsComeBack)
{
   // Each name starts with or holds '=', '#' or '[', which the format uses as separators. Each one
   // must survive a save and a load.
   const char *const names[] = {"==Bob", "a = b", "#1 elf", "[north]", "Bob ="};
   for (const char *name : names) {
      SETTINGS s = chosen();
      strcpy(s.name, name);
      std::string notice;
      ASSERT_EQ(TRUE, save_settings(&s, path, &notice)) << notice;
      SETTINGS back;
      init_settings(&back);
      ASSERT_EQ(TRUE, load_settings(&back, path, &notice)) << name << ": " << notice;
      EXPECT_STREQ(name, back.name);
   }
}

// Both records start from the defaults. A full save by B would write music = 1 back over A's
// change, and saving only the switched key avoids that.
TEST_F(Settings, TwoGamesSwitchingDifferentKeysKeepBoth)
{
   /* A presses M, B presses N: each writes only what it switched into the file as it is */
   write("scale = 2\nmusic = 1\nsounds = 1\n# mine\n");
   SETTINGS a, b;
   init_settings(&a);
   init_settings(&b);
   a.music = 0;
   b.sounds = 0;
   std::string notice;
   ASSERT_EQ(TRUE, save_settings_keys(&a, SETTINGS_KEY_MUSIC, path, &notice)) << notice;
   ASSERT_EQ(TRUE, save_settings_keys(&b, SETTINGS_KEY_SOUNDS, path, &notice)) << notice;
   // The file keeps its line order and its comment, with only the two values changed.
   EXPECT_EQ("scale = 2\nmusic = 0\nsounds = 0\n# mine\n", read_file(path));
}

TEST_F(Settings, AFileThatIsNotRegularIsNeitherReadNorReplaced)
{
   ASSERT_TRUE(make_player_dir_for_test());
   struct Case {
      std::function<void()> make;
      const char *said;
      const char *why;
   };
   // A FIFO would block a reader, and a link to an endless device would never end. A sparse file
   // of 1L << 32 bytes has that size but takes little disk.
   const Case cases[] = {
      {[&] { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); }, "is not a regular file", "a FIFO: no wait for a writer"},
      {[&] { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }, "is not a regular file", "a folder"},
      {[&] { ASSERT_EQ(0, symlink("/dev/zero", path.c_str())); }, "is not a regular file", "a link to /dev/zero"},
      {[&] {
          std::ofstream(path.c_str());
          ASSERT_EQ(0, truncate(path.c_str(), 1L << 32));
       },
       "is larger than", "a sparse 4 GiB file"},
   };
   for (const Case &c : cases) {
      // This removes whatever the case before left at the path: a FIFO, a folder, a link or a
      // file.
      std::filesystem::remove_all(path);
      c.make();
      struct stat before;
      // lstat describes the link itself rather than the device it points to.
      lstat(path.c_str(), &before);
      SETTINGS s = chosen();
      std::string notice;
      EXPECT_EQ(FALSE, load_settings(&s, path, &notice)) << c.why;
      EXPECT_NE(std::string::npos, notice.find(path + " " + c.said)) << c.why << ": " << notice;
      expect_same(chosen(), s, c.why);
      EXPECT_EQ(FALSE, save_settings(&s, path, &notice)) << c.why;
      EXPECT_NE(std::string::npos, notice.find(path + " " + c.said)) << c.why << ": " << notice;
      struct stat after;
      lstat(path.c_str(), &after);
      // The same inode afterwards shows the save neither renamed nor wrote anything over the path.
      EXPECT_EQ(before.st_ino, after.st_ino) << c.why << ": never replaced";
   }
   std::filesystem::remove_all(path);
}

TEST_F(Settings, AFullDiskLeavesTheFileAndSaysSo)
{
   write("scale = 2\n");
   // The fork confines the file size limit and the ignored signal to the child. With a limit of 0,
   // a write fails with EFBIG instead of killing the process.
   const pid_t pid = fork();
   if (pid == 0) {
      /* as `trap '' XFSZ; ulimit -f 0` does */
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit none = {0, 0};
      setrlimit(RLIMIT_FSIZE, &none);
      const SETTINGS s = chosen();
      std::string notice;
      const int saved = save_settings(&s, path, &notice);
      // The child reports through its exit code, because test assertions made in a child never
      // reach the parent.
      _exit(!saved && notice == "snowhold: cannot write " + path + " (File too large); the settings are not saved" ? 0 : 1);
   }
   int status;
   waitpid(pid, &status, 0);
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the notice names settings.cfg and the reason";
   EXPECT_EQ("scale = 2\n", read_file(path));
   std::set<std::string> names;
   for (const auto &f : std::filesystem::directory_iterator(dir + "/snowhold"))
      names.insert(f.path().filename().string());
   // Only the settings file and the lock file remain, so the temporary file was removed after the
   // failed write.
   EXPECT_EQ((std::set<std::string>{"settings.cfg", ".snowhold.lock"}), names) << "no temporary file";
}

} // namespace
