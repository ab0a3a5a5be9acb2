/* audio: the music and the sound effects as the player has them: each on or off, the
   music also held while the game is paused. It borrows the music the shell loaded and
   the samples the levels play. */
#ifndef SNOWHOLD_APP_AUDIO_H
#define SNOWHOLD_APP_AUDIO_H

#include <allegro.h>

/* Starts playing `music` (looped; null for none, as when the sound system is not
   installed) and sets both switches; music that is off is paused at once. */
void start_audio(MIDI *music, int music_on, int sounds_on);

/* Plays a sound effect at full volume, centred, unless the effects are off. */
void play_effect(SAMPLE *sample);

/* Switches the music or the effects on (1) or off (0). */
void set_music_on(int on);
void set_sounds_on(int on);

/* A pause holds the music until it is released; music that is off stays off. */
void hold_music(void);
void release_music(void);

/* Stops the music; start_audio again to play. */
void stop_audio(void);

#endif
