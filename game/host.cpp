/*
 * Keeps one set of hooks that the rules call to show a frame, play an effect, hold or release the
 * music and handle switch keys. Each call goes straight to the hook in force. set_game_host
 * rebuilds that set from the defaults every time, so hooks from an earlier call never survive a
 * later one.
 */
#include "game/host.h"

static void copy_to_screen(BITMAP *frame)
{
   // With no screen, as before a graphics mode is set, the frame is dropped.
   if (screen)
      blit(frame, screen, 0, 0, 0, 0, frame->w, frame->h);
}

/* Allegro's own player, at full volume and centred: nothing is heard while no sound
   system is installed (a verification) */
static void play_plainly(SAMPLE *sample)
{
   play_sample(sample, 255, 128, 1000, 0);
}

static void do_nothing(void) {}
static int switch_nothing(const INPUT *, unsigned)
{
   return FALSE;
}

static const GAME_HOST default_host = {copy_to_screen, play_plainly, do_nothing, do_nothing, switch_nothing};
static GAME_HOST host_in_force = default_host;

void set_game_host(const GAME_HOST *host)
{
   host_in_force = default_host;
   if (!host)
      return;
   // A null member keeps its default, so a host may set only the hooks it has.
   if (host->present)
      host_in_force.present = host->present;
   if (host->play_effect)
      host_in_force.play_effect = host->play_effect;
   if (host->hold_music)
      host_in_force.hold_music = host->hold_music;
   if (host->release_music)
      host_in_force.release_music = host->release_music;
   if (host->handle_switch_keys)
      host_in_force.handle_switch_keys = host->handle_switch_keys;
}

GAME_HOST game_host_in_force(void)
{
   return host_in_force;
}

void present_game_frame(BITMAP *frame)
{
   host_in_force.present(frame);
}

void play_game_effect(SAMPLE *sample)
{
   host_in_force.play_effect(sample);
}

void hold_game_music(void)
{
   host_in_force.hold_music();
}

void release_game_music(void)
{
   host_in_force.release_music();
}

int handle_game_switch_keys(const INPUT *in, unsigned keys_before)
{
   return host_in_force.handle_switch_keys(in, keys_before);
}
