// Gamepads on SDL's virtual joystick, read through the input snapshot on the virtual
// clock: what each button and stick stands for, the dead zone and the speed curve of the
// crosshair, whichever of the mouse and the pad moved last, a pad plugged in and pulled
// out; and the player's mappings in SDL's database under SDL_GAMECONTROLLERCONFIG's.
#include "app/pad.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <SDL.h>

#include <allegro.h>

#include "support/hires_counter.h"
#include "support/paths.h"
#include "tests/testlib.h"

namespace {

// Each test gets a headless Allegro, a fresh temporary folder as XDG_CONFIG_HOME, no
// SDL_GAMECONTROLLERCONFIG, the virtual counter and the mouse at (400, 300). TearDown undoes the
// feed, the pads and the counter, so a test body can call TearDown then SetUp to start a new case
// from the same state.
class Pad : public ::testing::Test {
 protected:
   // set() appends to this script and plays it again, so it keeps every line set so far. Detaching
   // and attaching it again unplugs and plugs in the same pad.
   PAD_SCRIPT script;
   // The mapping test writes the player's mapping file in a folder under this one, and SetUp makes
   // a new one for each case.
   std::string config;

   void SetUp() override
   {
      start_headless_allegro();
      config = make_temp_dir();
      // A fresh XDG_CONFIG_HOME keeps any real mapping file out. Unsetting the variable keeps the
      // environment's mappings out, so each test controls both sources.
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      unsetenv("SDL_GAMECONTROLLERCONFIG");
      use_virtual_counter(1000000000);
      // The crosshair test expects y to stay at 300, and the pointer test counts up from 300.
      mouse_x = 400;
      mouse_y = 300;
   }
   void TearDown() override
   {
      set_input_feed(NULL);
      stop_pads();
      use_real_counter();
      // Allegro's mouse globals outlive a test, so they are reset here and set again by SetUp.
      mouse_x = mouse_y = 0;
   }
   /* SDL started, the script's pad plugged in and opened by a first reading. */
   void start(int deadzone = 20, int speed = 100)
   {
      // The fields are in the same order as start's parameters: dead zone, then speed in per cent.
      const PAD_TUNING tuning = {deadzone, speed};
      std::string why, notice;
      ASSERT_EQ(TRUE, start_pads(&tuning, &why, &notice)) << why;
      // With no mapping file and no variable, start_pads has nothing to tell.
      EXPECT_EQ("", notice);
      std::string wrong;
      // An empty text parses to a script with no lines. The pad exists once the script is
      // attached.
      ASSERT_EQ(TRUE, parse_pad_script("", &script, &wrong));
      ASSERT_EQ(TRUE, attach_pad_script(&script, &why)) << why;
      // From here on, each take_input call brings the pad's state in through add_pad_input.
      set_input_feed(add_pad_input);
      // The pad is opened by this first reading, so count_pads is 1 only after it.
      take();
      ASSERT_EQ(1, count_pads());
   }
   /* Sets an axis or a button of the pad now, as a script line says it. */
   void set(const char *name, int value)
   {
      PAD_SCRIPT line;
      std::string why;
      // The line parsed is, for example, "0 leftx -20000". Only its one parsed line is appended,
      // so every earlier setting stays in force.
      ASSERT_EQ(TRUE, parse_pad_script("0 " + std::string(name) + " " + std::to_string(value), &line, &why)) << why;
      script.lines.push_back(line.lines[0]);
      play_pad_script(&script);
   }
   /* A snapshot 10 ms after the one before. */
   INPUT take(void)
   {
      // Because of this step, n snapshots span n × 10 ms of virtual time, which the crosshair
      // distances below count on.
      advance_virtual_counter_usec(10000);
      INPUT in;
      take_input(&in, NULL);
      return in;
   }
};

TEST_F(Pad, ButtonsAndSticksAreTheKeysAndButtonsTheyStandFor)
{
   start();
   struct Case {
      const char *name;
      int value;
      unsigned keys;
      int buttons;
      const char *why;
   };
   const unsigned left = 1u << INPUT_LEFT, right = 1u << INPUT_RIGHT, enter = 1u << INPUT_ENTER;
   // For sticks and triggers, the threshold is half of 32767, about 16384. So ±20000 counts, while
   // 15000 and 12000 do not.
   const Case cases[] = {
      {"dpleft", 1, left, 0, "the d-pad moves Santa"},
      {"dpright", 1, right, 0, ""},
      {"leftx", -20000, left, 0, "the left stick past half its travel"},
      {"leftx", 20000, right, 0, ""},
      {"leftx", -15000, 0, 0, "short of half"},
      {"lefty", 32767, 0, 0, "up and down move nothing"},
      {"a", 1, enter, 1, "A fires, and keeps a name on the end screen"},
      {"righttrigger", 32767, 0, 1, "the right trigger fires"},
      {"righttrigger", 12000, 0, 0, "short of half"},
      {"lefttrigger", 32767, 0, 0, "the left one does not"},
      {"start", 1, 1u << INPUT_P | 1u << INPUT_SPACE | enter, 0, "Start pauses a game or a replay, keeps a name"},
      {"back", 1, 1u << INPUT_ESC, 0, "Back is Escape"},
      {"y", 1, 1u << INPUT_F1, 0, "Y is F1"},
      {"b", 1, 0, 0, "B is nothing"},
   };
   // After each case the control is set back to 0 and a snapshot must show nothing, so no case
   // leaks into the next.
   for (const Case &c : cases) {
      set(c.name, c.value);
      INPUT in = take();
      EXPECT_EQ(c.keys, in.keys) << c.name << " " << c.value << ": " << c.why;
      EXPECT_EQ(c.buttons, in.mouse_b) << c.name << " " << c.value << ": " << c.why;
      set(c.name, 0);
      in = take();
      EXPECT_EQ(0u, in.keys) << c.name << " let go";
      EXPECT_EQ(0, in.mouse_b) << c.name << " let go";
   }
}

TEST_F(Pad, APressHeldIsOneFreshPress)
{
   start();
   // A fresh press is a rising edge: Back is pressed at snapshots 1 and 5, while at 2 and 3 it is
   // only held.
   const int held[] = {0, 1, 1, 1, 0, 1};
   const int fresh[] = {0, 1, 0, 0, 0, 1};
   INPUT in = take();
   for (int i = 0; i < 6; i++) {
      set("back", held[i]);
      // input_pressed compares the new snapshot with this copy of the one before it.
      const unsigned before = in.keys;
      in = take();
      EXPECT_EQ(fresh[i] ? TRUE : FALSE, input_pressed(&in, before, INPUT_ESC)) << "snapshot " << i;
   }
}

TEST_F(Pad, TheRightStickMovesTheCrosshair)
{
   // The speed is the square of how far the tilt is past the dead zone, as a share of the travel
   // beyond it. For 19660/32767 ≈ 0.6 with dead zone 0.2: (0.6 − 0.2)/0.8 = 0.5, squared 0.25, so
   // 0.25 × 400 = 100 pixels in 300 ms. Full tilt for 600 ms would be 800 pixels, but x stops at
   // 799.
   struct Case {
      int deadzone, speed, tilt, ms, moved;
      const char *why;
   };
   /* full speed: 800 pixels in 0.6 s, 4/3 of a pixel a millisecond */
   const Case cases[] = {
      {20, 100, 32767, 300, 400, "full tilt: half the width in 0.3 s"},
      {20, 100, -32768, 300, -400, "to the left"},
      {20, 100, 6000, 300, 0, "inside the dead zone (18 per cent)"},
      {0, 100, 6000, 300, 13, "no dead zone: 0.18 squared of full speed"},
      {20, 100, 19660, 300, 100, "0.6 tilt is half way past the dead zone: a quarter of full speed"},
      {20, 50, 32767, 300, 200, "pad_speed 50"},
      {20, 100, 32767, 600, 399, "stopped at the frame's right edge"},
   };
   for (const Case &c : cases) {
      start(c.deadzone, c.speed);
      const int x0 = take().mouse_x;
      set("rightx", c.tilt);
      // For ms = 300 this loop takes 29 snapshots, and the one in the check makes 30 × 10 ms = 300
      // ms of tilt.
      for (int ms = 10; ms < c.ms; ms += 10)
         take();
      // A tolerance of 1 pixel allows for fractional pixels rounded at each step.
      EXPECT_NEAR(x0 + c.moved, take().mouse_x, 1) << c.why;
      // The tilt is on x only, so y stays at SetUp's 300. This takes yet another snapshot after
      // the one checked above.
      EXPECT_EQ(300, take().mouse_y) << c.why;
      // A restart makes a new folder, counter and mouse, so the next case starts with its own
      // tuning from (400, 300).
      TearDown();
      SetUp();
   }
}

TEST_F(Pad, ThePointerFollowsWhicheverMovedLast)
{
   start();
   set("righty", -32768);
   // Full tilt for 15 snapshots of 10 ms each moves 150 × 4/3 = 200 pixels.
   for (int i = 0; i < 15; i++)
      take();
   set("righty", 0);
   EXPECT_EQ(100, take().mouse_y) << "0.15 s up from 300: 200 pixels";
   EXPECT_EQ(100, take().mouse_y) << "the pad's pointer stays while neither moves";
   // A change in Allegro's mouse_y counts as the mouse moving, and it wins over the pad's pointer.
   mouse_y = 500;
   EXPECT_EQ(500, take().mouse_y) << "the mouse moved";
   set("righty", 32767);
   // The first snapshot after the tilt is passed over, and the second must lie below 500.
   take();
   EXPECT_GT(take().mouse_y, 500) << "the pad goes on from where the mouse was";
}

TEST_F(Pad, PluggedInAndPulledOut)
{
   start();
   set("start", 1);
   const INPUT held = take();
   // Start holds INPUT_P among its keys, so the loss must clear a key that is down.
   EXPECT_EQ(TRUE, input_held(&held, INPUT_P));
   // Detaching the script unplugs the virtual pad. The next snapshot holds only INPUT_PAD_LOST,
   // with Start's keys gone.
   detach_pad_script(&script);
   INPUT in = take();
   EXPECT_EQ(0, count_pads());
   EXPECT_EQ(1u << INPUT_PAD_LOST, in.keys) << "the pad's keys are gone, and the loss is told";
   EXPECT_EQ(0u, take().keys) << "once";
   std::string why;
   // The same script, with Start still set, is plugged in again, and one snapshot opens it.
   ASSERT_EQ(TRUE, attach_pad_script(&script, &why)) << why;
   take();
   EXPECT_EQ(1, count_pads()) << "a pad plugged in works at once";
   set("back", 1);
   EXPECT_EQ(1u << INPUT_ESC, take().keys);
}

TEST_F(Pad, ThePlayersMappingsThenTheEnvironments)
{
   /* SDL's virtual pads take no mapping from the database: the database is read back */
   const char *guid = "03000000aaaa0000bbbb000000000000";
   // Each case appends its mapping to this line, so an expected mapping reads back as line plus
   // mapping.
   const std::string line = std::string(guid) + ",Mapped pad,platform:Linux,";
   struct Case {
      const char *file, *variable, *mapped;
      const char *why;
   };
   // With file NULL no file is written, and with "" an empty file is written. The text beginning
   // "no" is written without the GUID prefix, so SDL cannot read it as a mapping.
   const Case cases[] = {
      {NULL, NULL, NULL, "a pad SDL does not know"},
      {"a:b1", NULL, "a:b1", "the player's file maps it"},
      {"a:b1", "a:b0", "a:b0", "the variable wins over the file"},
      {NULL, "a:b0", "a:b0", "the variable alone"},
      {"no mapping at all", NULL, NULL, "a line SDL cannot read is passed over"},
      {"", NULL, NULL, "an empty file"},
   };
   for (const Case &c : cases) {
      if (c.file) {
         const std::string dir = config + "/snowhold";
         mkdir(dir.c_str(), 0700);
         FILE *f = fopen((dir + "/gamecontrollerdb.txt").c_str(), "w");
         if (c.file[0])
            fprintf(f, "# the player's\n%s%s\n", c.file[0] == 'n' ? "" : line.c_str(), c.file);
         fclose(f);
      }
      if (c.variable)
         setenv("SDL_GAMECONTROLLERCONFIG", (line + c.variable).c_str(), 1);
      const PAD_TUNING tuning = {20, 100};
      std::string why, notice;
      ASSERT_EQ(TRUE, start_pads(&tuning, &why, &notice)) << why;
      EXPECT_EQ("", notice) << c.why;
      // SDL allocates the returned string, which is freed with SDL_free. NULL, meaning no mapping,
      // becomes "".
      char *mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid));
      const std::string mapped = mapping ? mapping : "";
      SDL_free(mapping);
      if (c.mapped)
         EXPECT_EQ(line + c.mapped, mapped) << c.why;
      else
         EXPECT_EQ("", mapped) << c.why;
      // The restart unsets the variable and makes a new folder, so neither the file nor the
      // variable carries into the next case.
      TearDown();
      SetUp();
   }
}

} // namespace
