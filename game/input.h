/* input: one snapshot of what the player does (the keys the game knows, the pointer,
   the mouse buttons, the quit flag and where the keyboard focus is), taken where a loop
   looks at its input. Every read of the game's input goes through take_input, so that
   there is one place that sees them all, and where a tap can note them or put others in
   their place (a replay). Allegro's key[], mouse_* and the shell's flag are only read. */
#ifndef SNOWHOLD_GAME_INPUT_H
#define SNOWHOLD_GAME_INPUT_H

/* The keys the game looks at, as bits of INPUT.keys. */
enum {
   INPUT_ESC,
   INPUT_LEFT,
   INPUT_RIGHT,
   INPUT_S,
   INPUT_T,
   INPUT_P,     /* pause */
   INPUT_M,     /* music */
   INPUT_N,     /* sound effects */
   INPUT_F1,    /* help */
   INPUT_F11,   /* full screen */
   INPUT_ENTER, /* either Enter key */
   INPUT_F3,    /* the step figures on the screen, on and off */
   INPUT_SPACE, /* a replay: pause and go on */
   INPUT_1,     /* a replay at its recorded speed, twice it, four times it */
   INPUT_2,
   INPUT_4,
   INPUT_KEYS,
   /* Not a key: set by the program's feed in the one snapshot taken after a gamepad was
      pulled out, so that a level holds as for a lost focus. Among the keys, a replay
      records it as it records them. */
   INPUT_PAD_LOST = INPUT_KEYS
};

typedef struct INPUT {
   unsigned keys;  /* bit (1 << INPUT_x) set while that key is held */
   int mouse_x;    /* the pointer, in the game's pixels (the window's divided by the scale) */
   int mouse_y;
   int mouse_b;    /* Allegro's button bits: 1 left, 2 right, 4 middle */
   int quit;       /* the quit flag as it stood; 0 when none was given */
   int focus_away; /* 1 while the keyboard focus has been away from the window for 0.1 s
                      or more (a new graphics mode takes it away for less) */
} INPUT;

/* Reads the keys, the pointer and the buttons now, and *quit when quit is not null;
   the feed, when one is set, adds to that; then the tap, when one is set, gets the
   snapshot. */
void take_input(INPUT *in, const int *quit);

/* The same reading, never through the tap: what the player does now. */
void read_live_input(INPUT *in, const int *quit);

/* Gets every live reading, before any tap, and adds what other devices do (the
   program's gamepads) as the keys, pointer and buttons they stand for. */
typedef void (*INPUT_FEED)(INPUT *in);

/* Sets the feed; null for none. */
void set_input_feed(INPUT_FEED feed);

/* Gets every snapshot take_input makes and may change it. */
typedef void (*INPUT_TAP)(INPUT *in);

/* Sets the tap; null for none. */
void set_input_tap(INPUT_TAP tap);

/* TRUE (-1) while the key was held when the snapshot was taken, else FALSE. */
static inline int input_held(const INPUT *in, int input_key)
{
   return (in->keys >> input_key) & 1 ? -1 : 0;
}

/* TRUE when the key is held in this snapshot and was up in `keys_before` (the keys of
   the snapshot before): a fresh press, seen once however long the key is held. */
static inline int input_pressed(const INPUT *in, unsigned keys_before, int input_key)
{
   return input_held(in, input_key) && !((keys_before >> input_key) & 1) ? -1 : 0;
}

/* TRUE when two snapshots hold the same in every field. */
static inline int same_input(const INPUT *a, const INPUT *b)
{
   return a->keys == b->keys && a->mouse_x == b->mouse_x && a->mouse_y == b->mouse_y && a->mouse_b == b->mouse_b &&
                a->quit == b->quit && a->focus_away == b->focus_away
             ? -1
             : 0;
}

/* The pointer is divided by `scale` (1 to 4, the size of a game pixel on the screen);
   1 until set. */
void set_input_scale(int scale);

/* Has Allegro report the keyboard focus leaving and coming back to take_input. Call it after every
   graphics mode set: a new display switch mode drops the callbacks. */
void watch_input_focus(void);

#endif
