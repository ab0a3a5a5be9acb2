/* The game shell: start-up, the sequence of levels, the end screens and shutdown; the
   configuration step is in config.cpp. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "collision/pmask.h"
#include "game/audio.h"
#include "game/config.h"
#include "game/display.h"
#include "game/endscreen.h"
#include "game/game.h"
#include "game/input.h"
#include "game/options.h"
#include "game/replay_session.h"
#include "game/settings.h"
#include "game/switches.h"
#include "game/verify_command.h"
#include "game/snowattack.h"
#include "game/stats.h"
#include "support/datacheck.h"
#include "support/grafic.h"
#include "support/files.h"
#include "support/paths.h"

GAME_ENV *game = NULL;
int DONE = 0;
/* set by the close button alone: DONE also carries how the last level ended */
static volatile int CLOSE_CLICKED = 0;
MIDI *music = NULL;

int init_game_env(GAME_ENV **env)
{
   GAME_ENV *e = *env;

   e->score = 0;
   e->life = 100;
   e->trail_mode = 1;
   e->trail_alpha = 20;
   e->gfx_card = GFX_OPENGL_WINDOWED;
   e->cpu_mode = CPU_MODE_FULL;
   e->elapsed_usec = 0;
   e->draw_countdown = 0;
   e->logic_countdown = 0;
   e->rest_state = 0;
   e->draw_rate = 20000;
   e->logic_rate = 10000;
   e->level = 1;
   e->santa_x = 0;
   e->shots = 0;
   e->busted = 0;
   e->buffer = NULL;
   e->jumped = 0;
   e->stats = NULL;
   return TRUE;
}

void clear(BITMAP *bmp)
{
   clear_bitmap(bmp);
}

void close_callback(void)
{
   DONE = 1;
   CLOSE_CLICKED = 1;
}

void show_buffer(BITMAP *bmp)
{
   present_frame(bmp);
}

int game_is_won(const GAME_ENV *env, int done)
{
   return done == 0 && env->life > 0 && env->level > 10 ? TRUE : FALSE;
}

int draw_end_screen(GAME_ENV *env, int done)
{
   BITMAP *b = env->buffer;
   const int red = makecol(255, 0, 0);
   const int cx = b->w / 2;

   clear(b);
   /* from the state the level sequence ended in, not from the keys now: Escape let go
      after the sequence stopped must not turn a game that was left into a win */
   const int won = game_is_won(env, done);
   if (won) {
      env->level -= 1;
      clear(b);
      textprintf_centre_ex(b, font, cx, 40, red, -1, "YOU WIIIIIIIIIIIIIN ! SANTAS WORKSHOP IS SAVED !");
      textprintf_centre_ex(b, font, cx, 80, red, -1, "LEVEL: %d , SCORE: %d", env->level, env->score);
   } else {
      textprintf_centre_ex(b, font, cx, 40, red, -1, "YOU LOOSE ! SANTAS WORKSHOP IS GONE !");
      textprintf_centre_ex(b, font, cx, 80, red, -1, "LEVEL: %d , SCORE: %d , LIFE:%d", env->level,
                           env->score, env->life);
   }
   /* the second count is the snowballs burst, and the label says so: no miss is counted */
   textprintf_centre_ex(b, font, cx, 120, red, -1, "SHOOTED: %d , BUSTED: %d, SUCCESS RATE: %d %%",
                        env->shots, env->busted, (env->busted * 100 + 100) / (env->shots + 1));
   textprintf_centre_ex(b, font, cx, 160, red, -1, won ? "!!!! YOU CAN TRY AGAIN !!!!" : "!!!! TRY AGAIN !!!!");
   textprintf_centre_ex(b, font, cx, b->h - 30, red, -1, "___ ___ ___ PRESS ___ ESC ___ ___ ___");
   return won ? TRUE : FALSE;
}

void run_level_sequence(GAME_ENV **env, int *done)
{
   INPUT in;

   for (;;) {
      take_input(&in, done);
      if (in.quit != 0 || input_held(&in, INPUT_ESC) || (*env)->life <= 0 || (*env)->level > 10)
         break;
      (*env)->santa_x = 0;
      *done = proceed_snowattak(env, done);
   }
}

/* Allegro's software MIDI reads the patch set's path from [sound] patches. An override
   is never written back to any file, and outranks an allegro.cfg of the player's. With
   no patch set the music stays silent; a damaged one is refused before Allegro reads it
   (it loads it only when the music starts, and trusts its sizes): FALSE then, after a
   message naming it. */
static int point_midi_at_patches(void)
{
   std::string patches = find_patches_file();
   if (patches.empty())
      return TRUE;
   if (!check_data_file(patches.c_str(), DATA_DATAFILE, NULL)) {
      allegro_message("Error loading midi patches: %s is damaged", patches.c_str());
      return FALSE;
   }
   std::string data = "[sound]\npatches = " + patches + "\n";
   override_config_data(data.c_str(), (int)data.size());
   keep_settings_override(data.c_str());
   return TRUE;
}

/* The settings file's choices, with the command line's for this run over them, go to
   game/switches; a notice about the file goes to stderr. */
static void start_settings(const OPTIONS *options)
{
   SETTINGS in_file, in_force;
   std::string notice;
   const std::string path = settings_file_path();

   init_settings(&in_file);
   if (!path.empty() && !load_settings(&in_file, path, &notice))
      fprintf(stderr, "%s\n", notice.c_str());
   in_force = in_file;
   if (options->screen != OPTIONS_SCREEN_KEPT)
      in_force.fullscreen = options->screen == OPTIONS_SCREEN_FULL ? 1 : 0;
   if (options->scale)
      in_force.scale = options->scale;
   if (options->mute)
      in_force.music = in_force.sounds = 0;
   start_switches(&in_force, &in_file, path);
}

/* The step figures: counted always, printed with --stats, and logged frame by frame to
   the file SNOWHOLD_FRAME_LOG names (a developer's switch; bench/cpu_use.sh reads it). */
static void start_frame_stats(FRAME_STATS *stats, int print)
{
   /* a reader that goes away (snowhold --stats | head -3) must not end the game: the
      write fails instead, and the printing stops */
   if (print)
      signal(SIGPIPE, SIG_IGN);
   init_frame_stats(stats, print ? stdout : NULL);
   const char *log = getenv("SNOWHOLD_FRAME_LOG");
   if (log && *log)
      open_frame_log(stats, log);
}

/* The generator's seed for a game that is played: the C library's own when it is never
   seeded, so that a game goes as it always did. */
static const unsigned GAME_SEED = 1;

/* Opens this run's replay: the one to watch, or the file this game is recorded into
   (--record's, else last.replay). A replay that cannot be watched, or a --record file
   that cannot be made, is said on stderr and gives FALSE; for last.replay that is only a
   notice, and the game is played unrecorded (*recorded_to ""). */
static int open_run_replay(const OPTIONS *options, GAME_ENV *env, std::string *recorded_to)
{
   std::string why, notice;
   recorded_to->clear();
   if (options->replay) {
      if (!open_replay_playback(options->replay, env, &CLOSE_CLICKED, &why, &notice)) {
         fprintf(stderr, "snowhold: cannot play %s: %s\n", options->replay, why.c_str());
         return FALSE;
      }
      if (!notice.empty())
         fprintf(stderr, "%s\n", notice.c_str());
      return TRUE;
   }
   const std::string path = options->record ? options->record : last_replay_path();
   if (path.empty()) {
      fputs("snowhold: no home folder is known: the game is not recorded\n", stderr);
      return TRUE;
   }
   if ((!options->record && !make_folder_for(path)) || !open_replay_recording(path, env, GAME_SEED, &why)) {
      if (why.empty())
         why = "its folder cannot be made";
      if (options->record) {
         fprintf(stderr, "snowhold: cannot record to %s: %s\n", path.c_str(), why.c_str());
         return FALSE;
      }
      fprintf(stderr, "snowhold: the game is not recorded: %s\n", why.c_str());
      return TRUE;
   }
   *recorded_to = path;
   return TRUE;
}

/* From the intro to the end screen, with this run's replay; the program's status.
   A replay watched to its end shows its end screen; one that parts from the recording
   says where and gives 1; one left early gives 255 at once. */
static int play_run(const OPTIONS *options, const std::string &recorded_to)
{
   start_replay();
   proceed_intro(game->buffer, &DONE);
   if (options->replay)
      pace_replay_playback(1);
   run_level_sequence(&game, &DONE);
   const REPLAY_RESULT result = replay_result_of(game, DONE);

   if (options->replay) {
      switch (end_replay_playback(&result)) {
      case REPLAY_DIVERGED:
         fprintf(stderr, "Replay diverged at step %lld\n", (long long)replay_divergence_step());
         fprintf(stderr, "snowhold: %s\n", replay_divergence().c_str());
         return 1;
      case REPLAY_LEFT:
         return -1;
      default:
         run_replay_end_screen(game, DONE);
         return -1;
      }
   }
   std::string kept = recorded_to, why;
   if (!kept.empty() && !finish_replay_recording(&result, &why)) {
      fprintf(stderr, "snowhold: the game is not recorded: %s\n", why.c_str());
      kept.clear();
   }
   run_end_screen(game, DONE, kept);
   return -1;
}

int snowhold_main(int argc, char **argv)
{
   OPTIONS options;
   const int command = parse_options(argc, argv, &options, stdout, stderr);
   if (command != OPTIONS_PLAY)
      return command;
   if (options.verify)
      return run_verify_command(options.file_count, options.files, stdout, stderr);

   game = (GAME_ENV *)malloc(sizeof(GAME_ENV));
   if (!game) {
      report_no_memory("game", "GAME_ENV", 1, __LINE__, __FILE__);
      return 1;
   }
   init_game_env(&game);
   configure_game(&game);
   static FRAME_STATS stats;
   start_frame_stats(&stats, options.stats);
   game->stats = &stats;
   std::string recorded_to;
   if (!open_run_replay(&options, game, &recorded_to))
      return 1;

   /* Allegro's X11 start-up crashes where no display can be opened */
   if (!x_display_available()) {
      fputs("Snowhold needs an X display and none could be opened: start it from a desktop session "
            "or set DISPLAY.\n",
            stderr);
      return 1;
   }
   allegro_init();
   set_uformat(U_ASCII);
   show_config_said();
   start_settings(&options);
   install_timer();
   install_mouse();
   if (!options.no_sound) {
      if (!point_midi_at_patches())
         return 1;
      if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, NULL) != 0) {
         allegro_message("Error initialising sound system\n%s\nWithout a sound device, start the game with "
                         "--no-sound.\n",
                         allegro_error);
         return 1;
      }
   }
   install_keyboard();
   if (!options.no_sound) {
      const std::string music_file = data_file("SOUNDS/music.mid");
      music = load_checked_midi(music_file.c_str(), NULL);
      if (!music) {
         allegro_message("Error loading midi: %s is missing or damaged", music_file.c_str());
         return 1;
      }
   }
   const SETTINGS *chosen = switches_in_force();
   start_audio(music, chosen->music, chosen->sounds);
   set_window_title("Snowhold");
   set_close_button_callback(close_callback);

   if (!open_display(game->gfx_card, chosen->fullscreen, chosen->scale)) {
      allegro_exit();
      exit(0);
   }
   const int buffer_w = DISPLAY_W, buffer_h = DISPLAY_H;
   game->buffer = create_bitmap(buffer_w, buffer_h);
   if (!game->buffer) {
      close_display();
      set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
      allegro_message("Error creating screen buffer.\nThere is no memory for a %d x %d off-screen "
                      "bitmap.\n",
                      buffer_w, buffer_h);
      allegro_exit();
      exit(0);
   }
   clear(game->buffer);
   install_pmask();
   const int status = play_run(&options, recorded_to);

   destroy_bitmap(game->buffer);
   game->buffer = NULL;
   close_display();
   stop_audio();
   if (music)
      destroy_midi(music);
   music = NULL;
   deinit_frame_stats(&stats);
   allegro_exit();
   return status;
}
