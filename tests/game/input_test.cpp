// The input snapshot: a fresh press is seen once, and the pointer comes back in the
// game's pixels at every scale.
#include "game/input.h"

#include <gtest/gtest.h>

#include <allegro.h>

#include "tests/testlib.h"

namespace {

TEST(Input, AFreshPressIsSeenOnce)
{
   start_headless_allegro();
   INPUT in = {};
   unsigned before = 0;
   // A press is fresh only when P is held now and was not in the snapshot before: snapshot 2 is
   // held but was already held at 1, so it is not fresh, while snapshot 4 follows a release at 3
   // and is fresh again.
   const int held[] = {0, 1, 1, 0, 1};
   const int fresh[] = {0, 1, 0, 0, 1};
   for (int i = 0; i < 5; i++) {
      key[KEY_P] = held[i];
      // input_pressed compares the new snapshot against this copy of the previous one's keys.
      before = in.keys;
      take_input(&in, NULL);
      EXPECT_EQ(fresh[i] ? TRUE : FALSE, input_pressed(&in, before, INPUT_P)) << "snapshot " << i;
   }
   key[KEY_P] = 0;
   key[KEY_ENTER_PAD] = 1;
   take_input(&in, NULL);
   EXPECT_EQ(TRUE, input_held(&in, INPUT_ENTER)) << "the keypad's Enter is Enter too";
   key[KEY_ENTER_PAD] = 0;
}

TEST(Input, ThePointerIsInGamePixels)
{
   start_headless_allegro();
   struct Case {
      int scale, x, y, game_x, game_y;
   };
   // Each game pixel is the window pixel divided by the scale and truncated: 401 / 2 gives 200, 3
   // / 2 gives 1, and 3 / 4 gives 0.
   const Case cases[] = {
      {1, 799, 599, 799, 599},
      {2, 1599, 1199, 799, 599},
      {2, 401, 3, 200, 1},
      {3, 1200, 900, 400, 300},
      {4, 3, 4, 0, 1},
   };
   INPUT in;
   for (const Case &c : cases) {
      set_input_scale(c.scale);
      mouse_x = c.x;
      mouse_y = c.y;
      take_input(&in, NULL);
      EXPECT_EQ(c.game_x, in.mouse_x) << "scale " << c.scale;
      EXPECT_EQ(c.game_y, in.mouse_y) << "scale " << c.scale;
   }
   // Scale and pointer are shared globals, reset here so later tests start from scale 1 at the
   // origin.
   set_input_scale(1);
   mouse_x = mouse_y = 0;
}

/* Moves the pointer right by 100 and says Escape is held. */
void shift_snapshot(INPUT *in)
{
   in->mouse_x += 100;
   in->keys |= 1u << INPUT_ESC;
}

TEST(Input, TheTapGetsEverySnapshotButTheLiveOnes)
{
   start_headless_allegro();
   mouse_x = 7;
   set_input_tap(shift_snapshot);
   INPUT in;
   take_input(&in, NULL);
   EXPECT_EQ(107, in.mouse_x);
   EXPECT_EQ(TRUE, input_held(&in, INPUT_ESC));
   // A live reading bypasses the tap, so the raw x of 7 comes back with no Escape.
   read_live_input(&in, NULL);
   EXPECT_EQ(7, in.mouse_x);
   EXPECT_EQ(FALSE, input_held(&in, INPUT_ESC));
   set_input_tap(NULL);
   take_input(&in, NULL);
   EXPECT_EQ(7, in.mouse_x);
   mouse_x = 0;
}

/* Says the right arrow is held, as a gamepad's feed would. */
void feed_right(INPUT *in)
{
   in->keys |= 1u << INPUT_RIGHT;
}

TEST(Input, TheFeedAddsToEveryLiveReadingBeforeTheTap)
{
   start_headless_allegro();
   set_input_feed(feed_right);
   set_input_tap(shift_snapshot);
   INPUT in;
   take_input(&in, NULL);
   // The feed runs first, so the tap's result holds both bits.
   EXPECT_EQ(1u << INPUT_RIGHT | 1u << INPUT_ESC, in.keys) << "the tap sees what the feed added";
   read_live_input(&in, NULL);
   // A live reading still gets the feed's bit but not the tap's.
   EXPECT_EQ(1u << INPUT_RIGHT, in.keys);
   set_input_tap(NULL);
   set_input_feed(NULL);
   take_input(&in, NULL);
   EXPECT_EQ(0u, in.keys);
}

} // namespace
