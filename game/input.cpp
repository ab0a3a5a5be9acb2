#include "game/input.h"

#include <allegro.h>

#include <atomic>

#include "support/hires_counter.h"

/* Allegro's scancode of each INPUT_ key, in the enum's order; Enter has two. */
static const int scancodes[INPUT_KEYS] = {KEY_ESC, KEY_LEFT,  KEY_RIGHT, KEY_S,     KEY_T, KEY_P, KEY_M, KEY_N,
                                          KEY_F1,  KEY_F11,   KEY_ENTER, KEY_F3,    KEY_SPACE, KEY_1, KEY_2, KEY_4};

static int input_scale = 1;
static INPUT_TAP input_tap = NULL;
static INPUT_FEED input_feed = NULL;

/* Written by Allegro's display switch callbacks, from its own thread. A new graphics mode
   takes the focus away and gives it back within a millisecond: only a focus that stays
   away for FOCUS_SETTLE_USEC counts. */
static const int64_t FOCUS_SETTLE_USEC = 100000;
static std::atomic<int> focus_out(0);
/* counter ticks read past the tap: a replay holds only the game thread's readings */
static std::atomic<int64_t> focus_out_since(0);

static void note_focus_out(void)
{
   if (!focus_out.load()) {
      focus_out_since.store(read_untapped_counter());
      focus_out.store(1);
   }
}

static void note_focus_in(void)
{
   focus_out.store(0);
}

void set_input_scale(int scale)
{
   input_scale = scale >= 1 ? scale : 1;
}

void watch_input_focus(void)
{
   set_display_switch_callback(SWITCH_OUT, note_focus_out);
   set_display_switch_callback(SWITCH_IN, note_focus_in);
}

static int focus_is_away(void)
{
   if (!focus_out.load())
      return 0;
   const int64_t away = read_untapped_counter() - focus_out_since.load();
   return away >= FOCUS_SETTLE_USEC * (hires_counter_frequency() / 1000000) ? 1 : 0;
}

void set_input_tap(INPUT_TAP tap)
{
   input_tap = tap;
}

void set_input_feed(INPUT_FEED feed)
{
   input_feed = feed;
}

void take_input(INPUT *in, const int *quit)
{
   read_live_input(in, quit);
   if (input_tap)
      input_tap(in);
}

void read_live_input(INPUT *in, const int *quit)
{
   in->keys = 0;
   for (int k = 0; k < INPUT_KEYS; k++)
      if (key[scancodes[k]])
         in->keys |= 1u << k;
   if (key[KEY_ENTER_PAD])
      in->keys |= 1u << INPUT_ENTER;
   in->mouse_x = mouse_x / input_scale;
   in->mouse_y = mouse_y / input_scale;
   in->mouse_b = mouse_b;
   in->quit = quit ? *quit : 0;
   in->focus_away = focus_is_away();
   if (input_feed)
      input_feed(in);
}
