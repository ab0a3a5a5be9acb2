/*
 * Runs one screen pass in a fixed order: step, rest, replay mark, before_input, snapshot, fold,
 * shared switch keys, Escape and quit checks, then update. run_screen repeats passes until one
 * returns something other than SCREEN_GOES_ON. Between passes the driver keeps only escape_was_up.
 */
#include "game/screen.h"

#include "game/host.h"
#include "game/replay_session.h"
#include "support/hires_counter.h"

static void rest_before_snapshot(const SCREEN *s)
{
   if (s->rest_ms <= 0)
      return;
   /* a live hold waits on the real clock, which a playback's tap never sees */
   if (s->flags & SCREEN_LIVE)
      sleep_until_untapped_counter(read_untapped_counter() + s->rest_ms * (hires_counter_frequency() / 1000));
   else
      rest_unless_replaying(s->rest_ms);
}

/* TRUE when Escape, or the quit flag, ends the screen on this snapshot. */
static int leaves_on(SCREEN *s, int flag)
{
   const INPUT *in = s->input;
   if (!(s->flags & flag))
      return FALSE;
   // Escape must first be seen up on this screen: escape_was_up starts FALSE, so an Escape still
   // held from the screen before is ignored until it is released.
   if (flag == SCREEN_LEAVE_FRESH) {
      if (!input_held(in, INPUT_ESC)) {
         s->escape_was_up = TRUE;
         return FALSE;
      }
      return s->escape_was_up;
   }
   return input_held(in, INPUT_ESC) || in->quit ? TRUE : FALSE;
}

int run_screen_pass(SCREEN *s)
{
   INPUT *in = s->input;

   if (s->step)
      s->step(s);
   rest_before_snapshot(s);
   if (s->flags & (SCREEN_MARK_PASSES | SCREEN_FOLD_PASSES))
      mark_replay_pass();
   if (s->before_input)
      s->before_input(s);
   // The previous pass's snapshot, so the switch keys and update can tell keys pressed afresh.
   const INPUT before = *in;
   if (s->flags & SCREEN_LIVE)
      read_live_input(in, s->quit);
   else
      take_input(in, s->quit);
   if (s->flags & SCREEN_FOLD_PASSES)
      fold_replay_pass();
   if (s->flags & SCREEN_SWITCH_KEYS) {
      INPUT switches = *in;
      // Keys in unswitched, such as typed letters, are hidden from the switch keys only; update
      // still sees them.
      switches.keys &= ~s->unswitched;
      if (handle_game_switch_keys(&switches, before.keys) && s->redraw)
         s->redraw(s);
   }
   if (leaves_on(s, SCREEN_LEAVE_HELD) || leaves_on(s, SCREEN_LEAVE_FRESH))
      return s->left;
   const int result = s->update ? s->update(s, &before) : SCREEN_GOES_ON;
   if (result != SCREEN_GOES_ON)
      return result;
   if (leaves_on(s, SCREEN_LEAVE_AFTER))
      return s->left;
   return SCREEN_GOES_ON;
}

int run_screen(SCREEN *s)
{
   int result;
   do
      result = run_screen_pass(s);
   while (result == SCREEN_GOES_ON);
   return result;
}
