// The one loop every screen runs on: the order of a pass's steps, the ways Escape and the
// quit flag end a screen, the switch keys a screen lets through, and the passes a
// recording folds. key[] stands in for the keyboard; rest() only counts.
#include "game/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "game/host.h"
#include "tests/game/snowattack_fixture.h"

// Each hook of the screen appends one letter to `trace`: step 's', before_input 'i', the host's
// switch-key handler 'k', update 'u' and redraw 'r'. So a test can compare one string to check the
// order of every pass. `set_keys` feeds `key[]` and the quit flag from the script at `passes`, one
// entry per pass. The fixture's `SetUp` resets every shared global, and tests call it again to
// reuse the fixture.
static int rests;
extern "C" void rest(unsigned int)
{
   rests++;
}

namespace {

/* What the steps and the hooks saw, in order. */
std::string trace;
/* key[] for each pass, and the quit flag at that pass: -1 for none */
struct Pass {
   int key_down, quit;
};
const Pass *passes = NULL;
int pass_count = 0, pass_at = 0;
int quit_flag = 0;

void set_keys(SCREEN *)
{
   trace += "i";
   for (int k = 0; k < KEY_MAX; k++)
      key[k] = 0;
   // Once the script runs out, no key is set and the quit flag goes to 1. A screen that keeps
   // running past its script therefore ends rather than looping.
   const Pass *p = pass_at < pass_count ? &passes[pass_at] : NULL;
   pass_at++;
   /* a screen that outlives its script is ended by the quit flag, and the test fails */
   if (p && p->key_down > 0)
      key[p->key_down] = 1;
   quit_flag = p ? p->quit : 1;
}

void step(SCREEN *)
{
   trace += "s";
}

int update(SCREEN *s, const INPUT *)
{
   trace += "u";
   // Enter held makes update return 7. The tests look for this value to tell update's result apart
   // from `left`.
   return input_held(s->input, INPUT_ENTER) ? 7 : SCREEN_GOES_ON;
}

int switched_keys = 0;
int switch_keys(const INPUT *in, unsigned before)
{
   trace += "k";
   if (input_pressed(in, before, INPUT_M) || input_pressed(in, before, INPUT_F11))
      switched_keys++;
   // Only M and F11 are counted, and only F11 is reported back. In the switch-key test the loop
   // answers that report with a redraw, which shows as "sikru" on the F11 pass.
   return input_pressed(in, before, INPUT_F11);
}

void redraw(SCREEN *)
{
   trace += "r";
}

class Screens : public ::testing::Test {
 protected:
   INPUT in = {};
   SCREEN run = {};
   void SetUp() override
   {
      start_headless_allegro();
      release_input();
      GAME_HOST host = {};
      host.handle_switch_keys = switch_keys;
      set_game_host(&host);
      trace.clear();
      rests = switched_keys = pass_at = quit_flag = 0;
      run.input = &in;
      run.quit = &quit_flag;
      run.rest_ms = 10;
      // 9 is the result the tests expect when Escape or the quit flag ends the screen, as distinct
      // from update's 7.
      run.left = 9;
      run.step = step;
      run.before_input = set_keys;
      run.update = update;
      run.redraw = redraw;
   }
   void TearDown() override
   {
      set_game_host(NULL);
      release_input();
   }
   int play(const Pass *script, int count)
   {
      passes = script;
      pass_count = count;
      return run_screen(&run);
   }
};

TEST_F(Screens, APassStepsRestsTakesTheInputThenUpdates)
{
   const Pass script[] = {{0, 0}, {KEY_ENTER, 0}};
   run.flags = SCREEN_SWITCH_KEYS;
   EXPECT_EQ(7, play(script, 2)) << "update's result ends the screen";
   // There is one "siku" per pass: the first pass goes on and the second sees Enter and returns 7.
   // That gives two passes and so two rests.
   EXPECT_EQ("siku" "siku", trace);
   EXPECT_EQ(2, rests);
}

TEST_F(Screens, EscapeAndTheQuitFlagEndTheScreenAsItsFlagsSay)
{
   struct Case {
      int flags;
      std::vector<Pass> script;
      int result;
      const char *trace, *why;
   };
   const Case cases[] = {
      {SCREEN_LEAVE_HELD, {{KEY_ESC, 0}}, 9, "si", "Escape held leaves before update sees it"},
      {SCREEN_LEAVE_HELD, {{0, 1}}, 9, "si", "so does the quit flag"},
      {SCREEN_LEAVE_AFTER, {{KEY_ESC, 0}}, 9, "siu", "after update, with the same snapshot"},
      {SCREEN_LEAVE_AFTER, {{KEY_ENTER, 0}}, 7, "siu", "update's own result comes first"},
      {SCREEN_LEAVE_FRESH, {{KEY_ESC, 0}, {KEY_ESC, 0}, {0, 0}, {KEY_ESC, 0}}, 9, "siusiusiusi",
       "an Escape held from the screen before counts only once it was seen up"},
      {SCREEN_LEAVE_FRESH, {{0, 1}, {KEY_ENTER, 0}}, 7, "siusiu", "a fresh-Escape screen does not look at the quit flag"},
   };
   for (const Case &c : cases) {
      // Calling `SetUp` again clears `trace`, the counters and `pass_at`, so each case starts
      // fresh within one test.
      SetUp();
      run.flags = c.flags;
      EXPECT_EQ(c.result, play(c.script.data(), (int)c.script.size())) << c.why;
      EXPECT_EQ(c.trace, trace) << c.why;
   }
}

TEST_F(Screens, SwitchKeysActOnlyWhereTheScreenLetsThemAndRedrawANewDisplay)
{
   const Pass script[] = {{KEY_M, 0}, {KEY_F11, 0}, {KEY_ENTER, 0}};
   run.flags = 0;
   play(script, 3);
   EXPECT_EQ(0, switched_keys) << "a screen without the switch keys";

   SetUp();
   run.flags = SCREEN_SWITCH_KEYS;
   // The `INPUT_M` bit in `unswitched` keeps M away from the switch handler. Of M and F11, only
   // F11 is counted, which gives 1.
   run.unswitched = 1u << INPUT_M;
   play(script, 3);
   EXPECT_EQ(1, switched_keys) << "M is a letter of a name here; F11 still switches";
   EXPECT_EQ("siku" "sikru" "siku", trace) << "the new display mode is drawn again";
}

TEST_F(Screens, ALiveHoldReadsTheWatcherNotTheTap)
{
   static int tapped;
   tapped = 0;
   // A lambda without captures converts to a plain function pointer, so the count lives in a
   // static instead of a captured variable.
   set_input_tap([](INPUT *) { tapped++; });
   const Pass script[] = {{0, 0}, {KEY_ENTER, 0}};
   run.flags = SCREEN_LIVE;
   // The run uses the virtual counter, and the test then checks that `rest()` was never called.
   use_virtual_counter(0);
   EXPECT_EQ(7, play(script, 2));
   set_input_tap(NULL);
   use_real_counter();
   EXPECT_EQ(0, tapped) << "a hold inside a playback must not take the recording's snapshots";
   EXPECT_EQ(0, rests) << "it waits on the untapped clock, not through rest()";

   SetUp();
   set_input_tap([](INPUT *) { tapped++; });
   run.flags = 0;
   play(script, 2);
   set_input_tap(NULL);
   EXPECT_EQ(2, tapped);
}

} // namespace
