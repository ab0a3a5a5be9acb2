// settings.cfg: what is saved reads back, what else the file holds stays, Allegro's own
// configuration is untouched, and a damaged file is ignored with one line, then set
// aside before anything is written over it.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <allegro.h>

#include "tests/testlib.h"

namespace {

SETTINGS chosen(void)
{
   SETTINGS s;
   init_settings(&s);
   s.scale = 3;
   s.fullscreen = 1;
   s.music = 0;
   s.sounds = 0;
   strcpy(s.name, "Mrs Claus");
   strcpy(s.score_server, "https://scores.example.org/snowhold");
   return s;
}

void expect_same(const SETTINGS &a, const SETTINGS &b, const std::string &why)
{
   EXPECT_EQ(a.scale, b.scale) << why;
   EXPECT_EQ(a.fullscreen, b.fullscreen) << why;
   EXPECT_EQ(a.music, b.music) << why;
   EXPECT_EQ(a.sounds, b.sounds) << why;
   EXPECT_STREQ(a.name, b.name) << why;
   EXPECT_STREQ(a.score_server, b.score_server) << why;
}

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
      std::ofstream(path, std::ios::binary) << text;
   }
   bool make_player_dir_for_test() { return mkdir((dir + "/snowhold").c_str(), 0700) == 0 || errno == EEXIST; }
};

TEST_F(Settings, RoundTripKeepsWhatElseTheFileHolds)
{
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
                            "name = Mrs Claus", "score_server = https://scores.example.org/snowhold"})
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
   keep_settings_override(data);
   set_config_data("[mine]\nkey = value\n", 19);
   const SETTINGS s = chosen();
   SETTINGS back;
   init_settings(&back);
   std::string notice;
   save_settings(&s, path, &notice);
   load_settings(&back, path, &notice);
   EXPECT_STREQ("/somewhere/patches.dat", get_config_string("sound", "patches", ""));
   EXPECT_STREQ("value", get_config_string("mine", "key", ""));
   EXPECT_STREQ("", get_config_string(NULL, "scale", "")) << "the settings did not leak into it";
   expect_same(s, back, "written to the file, not to the override");
   EXPECT_NE(std::string::npos, read_file(path).find("scale = 3"));
   override_config_file(NULL);
   keep_settings_override(NULL);
}

TEST_F(Settings, SpellingsOfTheSwitches)
{
   struct Case {
      const char *value;
      int on;
   };
   const Case cases[] = {{"0", 0}, {"1", 1}, {"no", 0}, {"Yes", 1}, {"OFF", 0}, {"on", 1}, {"false", 0}, {"true", 1}};
   for (const Case &c : cases) {
      write(std::string("music = ") + c.value + "\n");
      SETTINGS s;
      init_settings(&s);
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
      expect_same(chosen(), s, c.why);
      EXPECT_NE(std::string::npos, notice.find(path)) << c.why << ": " << notice;
      EXPECT_EQ(std::string::npos, notice.find('\n')) << c.why << ": one line";
   }
}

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
}

TEST_F(Settings, NoFileIsTheDefaults)
{
   SETTINGS s = chosen();
   std::string notice = "x";
   EXPECT_EQ(TRUE, load_settings(&s, path, &notice));
   EXPECT_EQ("", notice);
   expect_same(chosen(), s, "nothing read");
}

} // namespace
