/*
 * Keeps the music and effect switches as file-wide state: start_audio sets the music and both
 * switches, each setter or hold/release changes one flag, and steer_music turns the flags into
 * midi_pause or midi_resume calls.
 */
#include "app/audio.h"

static MIDI *audio_music = NULL;
static int music_on = 1;
static int sounds_on = 1;
static int music_held = 0;
static int music_paused = 0; /* what was last asked of Allegro's player */

/* Pauses or resumes Allegro's player so that it plays exactly when on and not held. */
static void steer_music(void)
{
   if (!audio_music)
      return;
   const int pause = !music_on || music_held;
   if (pause && !music_paused)
      midi_pause();
   else if (!pause && music_paused)
      midi_resume();
   // Kept even when nothing was called, so a hold while the music is off, or a second hold, never
   // pauses twice.
   music_paused = pause;
}

void start_audio(MIDI *music, int music_on_now, int sounds_on_now)
{
   audio_music = music;
   music_on = music_on_now ? 1 : 0;
   sounds_on = sounds_on_now ? 1 : 0;
   music_held = 0;
   music_paused = 0;
   if (audio_music)
      play_midi(audio_music, TRUE);
   steer_music();
}

void play_effect(SAMPLE *sample)
{
   if (sounds_on)
      play_sample(sample, 255, 128, 1000, 0);
}

void set_music_on(int on)
{
   music_on = on ? 1 : 0;
   steer_music();
}

void set_sounds_on(int on)
{
   sounds_on = on ? 1 : 0;
}

void hold_music(void)
{
   music_held = 1;
   steer_music();
}

void release_music(void)
{
   music_held = 0;
   steer_music();
}

void stop_audio(void)
{
   if (audio_music)
      stop_midi();
   audio_music = NULL;
}
