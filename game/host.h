/* host: what the rules ask of the program that shows them: a finished frame put on the
   screen, a sound effect, the music held during a pause, and the keys that switch music,
   effects and the display. The program sets its hooks at start-up. Without them (a
   verification, the rules' own tests) a frame is copied to `screen` when there is one,
   an effect goes to Allegro's player (silent while no sound system is installed), and
   no key switches anything. */
#ifndef SNOWHOLD_GAME_HOST_H
#define SNOWHOLD_GAME_HOST_H

#include <allegro.h>

#include "game/input.h"

typedef struct GAME_HOST {
   void (*present)(BITMAP *frame);      /* the frame to the screen, at the display's scale */
   void (*play_effect)(SAMPLE *sample); /* unless the player has the effects off */
   void (*hold_music)(void);            /* a pause holds the music... */
   void (*release_music)(void);         /* ...until it is released */
   /* M, N, F11 and the like pressed afresh in `in`; TRUE when the display was set anew,
      so that the caller shows its frame again */
   int (*handle_switch_keys)(const INPUT *in, unsigned keys_before);
} GAME_HOST;

/* Takes the program's hooks (copied; a null member keeps the default); null for the
   defaults. */
void set_game_host(const GAME_HOST *host);

/* The hooks in force now, for a caller that sets others for a while and then these again. */
GAME_HOST game_host_in_force(void);

/* The hooks in force, called by the rules. */
void present_game_frame(BITMAP *frame);
void play_game_effect(SAMPLE *sample);
void hold_game_music(void);
void release_game_music(void);
int handle_game_switch_keys(const INPUT *in, unsigned keys_before);

#endif
