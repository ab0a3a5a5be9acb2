/* screen: the one loop that runs every screen of the game: the intro, a level, the
   holds, the end screens. A screen is a record of steps; the driver rests until the next
   pass is due, takes the input snapshot, acts on the keys every screen shares (music,
   effects, full screen: the program's hook), looks at the quit flag and Escape, marks
   and folds the replay's passes, and calls the steps. It borrows the record. */
#ifndef SNOWHOLD_GAME_SCREEN_H
#define SNOWHOLD_GAME_SCREEN_H

#include "game/input.h"

/* What update returns while the screen goes on (any other value ends run_screen with
   it: Allegro's TRUE is -1), and a result for a screen that has only one way to end. */
enum { SCREEN_GOES_ON = -1000, SCREEN_DONE = 1 };

/* How the driver takes a pass (SCREEN.flags). */
enum {
   SCREEN_SWITCH_KEYS = 1 << 0,  /* M, N, F11 pressed afresh act (game/host); a screen that
                                    took a new display mode is shown again through redraw */
   SCREEN_LEAVE_HELD = 1 << 1,   /* Escape held, or the quit flag, ends the screen before
                                    update sees the snapshot */
   SCREEN_LEAVE_AFTER = 1 << 2,  /* the same, looked at after update */
   SCREEN_LEAVE_FRESH = 1 << 3,  /* only an Escape pressed after it was seen up on this
                                    screen ends it: one held from the screen before does not
                                    (the quit flag is not looked at) */
   SCREEN_MARK_PASSES = 1 << 4,  /* every pass is marked for a recording (game/replay_session) */
   SCREEN_FOLD_PASSES = 1 << 5,  /* ...and folded after its snapshot: a pass that saw
                                    nothing new leaves nothing in the recording */
   SCREEN_LIVE = 1 << 6          /* the watcher's own input and clock, never the recording's:
                                    a hold inside a replay's playback */
};

typedef struct SCREEN {
   void *data;       /* the screen's own state */
   INPUT *input;     /* where the snapshot is taken, kept from pass to pass */
   const int *quit;  /* the quit flag the snapshot reads; null for none */
   int rest_ms;      /* rest before each snapshot; 0 for none */
   int flags;        /* SCREEN_* */
   int left;         /* the result when Escape or the quit flag ends the screen */
   unsigned unswitched; /* key bits (1 << INPUT_x) the switch keys do not see: letters
                           of a name being typed */
   /* Once a pass, before the rest: advance and draw. May be null. */
   void (*step)(struct SCREEN *s);
   /* After the rest and the mark, before the snapshot: a test's hook, a clock reading.
      May be null. */
   void (*before_input)(struct SCREEN *s);
   /* On the snapshot just taken (s->input), given the one before: SCREEN_GOES_ON, or
      the screen's result. May be null: the screen ends only as its flags say. */
   int (*update)(struct SCREEN *s, const INPUT *before);
   /* After the switch keys set the display anew: the frame shown again. May be null. */
   void (*redraw)(struct SCREEN *s);
   int escape_was_up; /* the driver's, for SCREEN_LEAVE_FRESH: FALSE at the start */
} SCREEN;

/* One pass: step, rest, mark, before_input, snapshot, switch keys, Escape and the quit
   flag, update, fold. SCREEN_GOES_ON or the screen's result. */
int run_screen_pass(SCREEN *s);

/* Passes until one gives a result, which it returns. */
int run_screen(SCREEN *s);

#endif
