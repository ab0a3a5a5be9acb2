#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app/main.h"

#include "collision/pmask.h"
#include "app/attract.h"
#include "app/audio.h"
#include "app/config.h"
#include "app/display.h"
#include "app/endscreen.h"
#include "game/game.h"
#include "game/host.h"
#include "game/intro.h"
#include "game/input.h"
#include "app/options.h"
#include "app/pad.h"
#include "game/replay_session.h"
#include "app/settings.h"
#include "app/signals.h"
#include "app/submit.h"
#include "app/switches.h"
#include "app/verify_command.h"
#include "game/snowattack.h"
#include "game/stats.h"
#include "support/datacheck.h"
#include "support/grafic.h"
#include "support/files.h"
#include "support/paths.h"

/* the game record of this run */
static GAME_ENV *game_record = NULL;
/* the level sequence's flag: how the last level ended (1 over, 0 won), and 1 once the
   close button is clicked, which ends whatever loop is running */
static int game_done = 0;
/* set by the close button alone */
static volatile int CLOSE_CLICKED = 0;
static MIDI *game_music = NULL;

void close_callback(void)
{
   game_done = 1;
   CLOSE_CLICKED = 1;
}

void connect_program_host(void)
{
   GAME_HOST host = {present_frame, play_effect, hold_music, release_music, handle_switch_keys};
   set_game_host(&host);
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
   return TRUE;
}

/* The settings file's choices, with the command line's for this run over them, go to
   app/switches; a notice about the file goes to stderr. */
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
   if (options->server)
      snprintf(in_force.score_server, sizeof in_force.score_server, "%s", options->server);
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

/* How old a temporary file of the game must be before a new game removes it. */
static const long STALE_TEMP_SEC = 3600;

/* The test pad's script (SNOWHOLD_TEST_PAD, a test's switch), read before anything
   starts: FALSE after a line on stderr when it cannot be read. */
static int read_test_pad_script(const OPTIONS *options, PAD_SCRIPT *script, int *wanted)
{
   const char *path = getenv("SNOWHOLD_TEST_PAD");
   *wanted = path && *path && !options->no_gamepad;
   std::string why;
   if (*wanted && !load_pad_script(path, script, &why)) {
      fprintf(stderr, "snowhold: SNOWHOLD_TEST_PAD: %s\n", why.c_str());
      return FALSE;
   }
   return TRUE;
}

/* Gamepads, unless --no-gamepad: where SDL cannot start its game-controller part the
   game plays on without them and says nothing, unless the test pad was asked for (FALSE
   then, after a line on stderr). */
static int start_gamepads(const OPTIONS *options, PAD_SCRIPT *script, int script_wanted)
{
   if (options->no_gamepad)
      return TRUE;
   const SETTINGS *chosen = switches_in_force();
   const PAD_TUNING tuning = {chosen->pad_deadzone, chosen->pad_speed};
   std::string why, notice;
   if (!start_pads(&tuning, &why, &notice)) {
      if (!script_wanted)
         return TRUE;
      fprintf(stderr, "snowhold: SNOWHOLD_TEST_PAD: SDL's game-controller part cannot start: %s\n", why.c_str());
      return FALSE;
   }
   if (!notice.empty())
      fprintf(stderr, "%s\n", notice.c_str());
   if (script_wanted) {
      if (!attach_pad_script(script, &why)) {
         fprintf(stderr, "snowhold: SNOWHOLD_TEST_PAD: the test pad cannot be attached: %s\n", why.c_str());
         return FALSE;
      }
      set_pad_script(script);
   }
   set_input_feed(add_pad_input);
   return TRUE;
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
static int play_run(const OPTIONS *options, std::string recorded_to)
{
   start_replay();
   /* the intro left alone plays a demo, and then starts again with a new recording */
   const std::vector<std::string> demos =
      options->replay || options->no_demo || !switches_in_force()->demo ? std::vector<std::string>() : list_demos();
   const int idle_ms = demos.empty() ? 0 : ATTRACT_IDLE_MS;
   for (size_t next = 0; !proceed_intro_until_idle(game_record->buffer, &game_done, idle_ms);
        next = (next + 1) % demos.size()) {
      close_replay();
      play_demo(demos[next], game_record, &CLOSE_CLICKED);
      if (!open_run_replay(options, game_record, &recorded_to))
         return 1;
      start_replay();
   }
   if (options->replay)
      pace_replay_playback(1);
   run_level_sequence(&game_record, &game_done);
   const REPLAY_RESULT result = replay_result_of(game_record, game_done);

   if (options->replay) {
      switch (end_replay_playback(&result)) {
      case REPLAY_DIVERGED:
         fprintf(stderr, "Replay diverged at step %lld\n", (long long)replay_divergence_step());
         fprintf(stderr, "snowhold: %s\n", replay_divergence().c_str());
         return 1;
      case REPLAY_LEFT:
         return -1;
      default:
         run_replay_end_screen(game_record, game_done);
         return -1;
      }
   }
   std::string kept = recorded_to, why;
   if (!kept.empty() && !finish_replay_recording(&result, &why)) {
      fprintf(stderr, "snowhold: the game is not recorded: %s\n", why.c_str());
      kept.clear();
   }
   run_end_screen(game_record, game_done, kept);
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
   if (options.submit)
      return run_submit_command(options.submit, options.server, options.name);

   static PAD_SCRIPT pad_script;
   int pad_script_wanted;
   if (!read_test_pad_script(&options, &pad_script, &pad_script_wanted))
      return 2;

   /* the game's own temporary files that a killed game left: a running game's are younger */
   if (!options.replay)
      for (const std::string &dir : {player_config_dir(), player_data_dir()})
         if (!dir.empty()) {
            remove_stale_temp_files(dir, STALE_TEMP_SEC);
            remove_stale_temp_files(join_path(dir, "replays"), STALE_TEMP_SEC);
         }
   catch_quit_signals(close_callback);

   game_record = (GAME_ENV *)malloc(sizeof(GAME_ENV));
   if (!game_record) {
      report_no_memory("game", "GAME_ENV", 1, __LINE__, __FILE__);
      return 1;
   }
   init_game_env(&game_record);
   configure_game(&game_record);
   static FRAME_STATS stats;
   start_frame_stats(&stats, options.stats);
   game_record->stats = &stats;
   std::string recorded_to;
   if (!open_run_replay(&options, game_record, &recorded_to))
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
   if (!start_gamepads(&options, &pad_script, pad_script_wanted))
      return 2;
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
   /* after Allegro, which may have set handlers of its own */
   catch_quit_signals(close_callback);
   if (!options.no_sound) {
      const std::string music_file = data_file("SOUNDS/music.mid");
      game_music = load_checked_midi(music_file.c_str(), NULL);
      if (!game_music) {
         allegro_message("Error loading midi: %s is missing or damaged", music_file.c_str());
         return 1;
      }
   }
   const SETTINGS *chosen = switches_in_force();
   start_audio(game_music, chosen->music, chosen->sounds);
   connect_program_host();
   set_window_title("Snowhold");
   set_close_button_callback(close_callback);

   if (!open_display(game_record->gfx_card, chosen->fullscreen, chosen->scale)) {
      allegro_exit();
      exit(0);
   }
   const int buffer_w = DISPLAY_W, buffer_h = DISPLAY_H;
   game_record->buffer = create_bitmap(buffer_w, buffer_h);
   if (!game_record->buffer) {
      close_display();
      set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
      allegro_message("Error creating screen buffer.\nThere is no memory for a %d x %d off-screen "
                      "bitmap.\n",
                      buffer_w, buffer_h);
      allegro_exit();
      exit(0);
   }
   clear(game_record->buffer);
   install_pmask();
   const int status = play_run(&options, recorded_to);
   set_input_feed(NULL);
   stop_pads();

   destroy_bitmap(game_record->buffer);
   game_record->buffer = NULL;
   close_display();
   stop_audio();
   if (game_music)
      destroy_midi(game_music);
   game_music = NULL;
   deinit_frame_stats(&stats);
   allegro_exit();
   return status;
}
