#include "app/switches.h"

#include <stdio.h>

#include "app/audio.h"
#include "app/display.h"
#include "game/replay_session.h"
#include "support/files.h"

static SETTINGS in_force;
static SETTINGS in_file;
static std::string settings_path;
static int settings_may_be_saved = 0;

void start_switches(const SETTINGS *now, const SETTINGS *file, const std::string &path)
{
   in_force = *now;
   in_file = *file;
   settings_path = path;
   settings_may_be_saved = 1;
}

const SETTINGS *switches_in_force(void)
{
   return &in_force;
}

/* the last notice a save gave: the next switch that fails the same way says nothing */
static std::string last_notice;

/* Writes the keys switched (SETTINGS_KEY_ bits) and no others, so that what another game
   switched meanwhile stays. */
static void save_switches(unsigned keys)
{
   std::string notice;
   if (!settings_may_be_saved || settings_path.empty())
      return;
   save_settings_keys(&in_file, keys, settings_path, &notice);
   report_notice_once(notice, &last_notice);
}

int handle_switch_keys(const INPUT *in, unsigned keys_before)
{
   unsigned changed = 0;
   int display_set = FALSE;

   /* a replay's presses switch nothing: the watcher's own settings stay as they are */
   if (replay_is_playing())
      return FALSE;
   if (input_pressed(in, keys_before, INPUT_M)) {
      in_force.music = in_file.music = !in_force.music;
      set_music_on(in_force.music);
      changed |= SETTINGS_KEY_MUSIC;
   }
   if (input_pressed(in, keys_before, INPUT_N)) {
      in_force.sounds = in_file.sounds = !in_force.sounds;
      set_sounds_on(in_force.sounds);
      changed |= SETTINGS_KEY_SOUNDS;
   }
   if (input_pressed(in, keys_before, INPUT_F11)) {
      /* a failed switch is shown on the screen and leaves the choice as it was */
      if (switch_display()) {
         in_force.fullscreen = in_file.fullscreen = display_is_fullscreen() ? 1 : 0;
         changed |= SETTINGS_KEY_FULLSCREEN;
      }
      display_set = TRUE;
   }
   if (changed)
      save_switches(changed);
   return display_set;
}

void remember_player_name(const char *name)
{
   clean_player_name(name, in_force.name);
   clean_player_name(name, in_file.name);
   save_switches(SETTINGS_KEY_NAME);
}
