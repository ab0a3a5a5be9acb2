/* input: one snapshot of what the player does (the keys the game knows, the pointer,
   the mouse buttons and the quit flag), taken where a loop looks at its input. Every
   read of the game's input goes through take_input, so that there is one place that
   sees them all. Allegro's key[], mouse_* and the shell's flag are only read. */
#ifndef SNOWHOLD_GAME_INPUT_H
#define SNOWHOLD_GAME_INPUT_H

/* The keys the game looks at, as bits of INPUT.keys. */
enum {
   INPUT_ESC,
   INPUT_LEFT,
   INPUT_RIGHT,
   INPUT_S,
   INPUT_T,
   INPUT_F3, /* the step figures on the screen, on and off */
   INPUT_KEYS
};

typedef struct INPUT {
   unsigned keys; /* bit (1 << INPUT_x) set while that key is held */
   int mouse_x;   /* the pointer, in the game's pixels */
   int mouse_y;
   int mouse_b;   /* Allegro's button bits: 1 left, 2 right, 4 middle */
   int quit;      /* the quit flag as it stood; 0 when none was given */
} INPUT;

/* Reads the keys, the pointer and the buttons now, and *quit when quit is not null. */
void take_input(INPUT *in, const int *quit);

/* TRUE (-1) while the key was held when the snapshot was taken, else FALSE. */
static inline int input_held(const INPUT *in, int input_key)
{
   return (in->keys >> input_key) & 1 ? -1 : 0;
}

#endif
