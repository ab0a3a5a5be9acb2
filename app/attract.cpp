#include "app/attract.h"

#include <stdio.h>

#include <set>

#include "app/display.h"
#include "game/host.h"
#include "game/input.h"
#include "game/intro.h"
#include "game/replay_session.h"
#include "game/screen.h"
#include "support/files.h"
#include "support/hires_counter.h"
#include "support/paths.h"

std::vector<std::string> list_demos(void)
{
   return files_in_folder(data_file("DEMOS"), ".replay");
}

/* The frame as a replay shows it, under a blinking "DEMO" and the hint to leave. */
static BITMAP *demo_frame = NULL;

static void present_demo_frame(BITMAP *frame)
{
   if (!demo_frame || demo_frame->w != frame->w || demo_frame->h != frame->h) {
      present_frame(frame);
      return;
   }
   blit(frame, demo_frame, 0, 0, 0, 0, frame->w, frame->h);
   const int yellow = makecol(255, 255, 0);
   /* two blinks a second, on the real clock: the demo's own clock is the recording's */
   if (read_untapped_counter() / (hires_counter_frequency() / 2) % 2 == 0)
      textout_centre_ex(demo_frame, font, "DEMO", frame->w / 2, 40, yellow, -1);
   textout_centre_ex(demo_frame, font, "Press any key", frame->w / 2, frame->h - 40, yellow, -1);
   present_frame(demo_frame);
}

static void play_no_effect(SAMPLE *) {}

static int update_release_wait(SCREEN *s, const INPUT *)
{
   return s->input->keys || s->input->mouse_b ? SCREEN_GOES_ON : SCREEN_DONE;
}

/* Until every key and button the game knows is up. */
static void wait_for_release(void)
{
   INPUT in = {};
   SCREEN run = {};
   run.input = &in;
   run.rest_ms = 10;
   run.update = update_release_wait;
   run_screen(&run);
   clear_keybuf();
}

int play_demo(const std::string &path, GAME_ENV *env, const volatile int *close_clicked)
{
   /* a demo that cannot be played is said once, not at every idle intro */
   static std::set<std::string> refused;
   const GAME_ENV kept = *env;
   GAME_ENV demo = kept;
   GAME_ENV *d = &demo;
   init_game_env(&d);
   demo.buffer = kept.buffer;
   demo.gfx_card = kept.gfx_card;
   demo.stats = kept.stats;

   std::string why, notice;
   if (!open_replay_playback(path, &demo, close_clicked, &why, &notice)) {
      if (refused.insert(path).second)
         fprintf(stderr, "snowhold: the demo %s is not played: %s\n", path.c_str(), why.c_str());
      return FALSE;
   }
   demo_frame = create_bitmap(kept.buffer->w, kept.buffer->h);
   /* the music goes on; the effects and the switch keys rest, and any press leaves */
   const GAME_HOST program_host = game_host_in_force();
   GAME_HOST host = program_host;
   host.present = present_demo_frame;
   host.play_effect = play_no_effect;
   host.handle_switch_keys = NULL; /* the rules' own: no key switches anything */
   set_game_host(&host);
   int done = 0;
   start_replay();
   leave_replay_on_any_press(TRUE);
   proceed_intro(demo.buffer, &done);
   pace_replay_playback(1);
   run_level_sequence(&d, &done);
   const REPLAY_RESULT result = replay_result_of(&demo, done);
   if (end_replay_playback(&result) == REPLAY_DIVERGED && refused.insert(path).second)
      fprintf(stderr, "snowhold: the demo %s parts from this game's rules at step %lld\n", path.c_str(),
              (long long)replay_divergence_step());

   set_game_host(&program_host);
   clear(kept.buffer);
   show_buffer(kept.buffer);
   if (demo_frame)
      destroy_bitmap(demo_frame);
   demo_frame = NULL;
   *env = kept;
   wait_for_release();
   return TRUE;
}
