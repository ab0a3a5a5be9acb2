/* pad_script: a test's stand-in for a player's gamepad (SNOWHOLD_TEST_PAD). It reads a
   script of timed pad states, attaches a virtual gamepad to SDL and plays the script
   into it as the time since the attachment passes. It owns the virtual pad; SDL's
   game-controller part must be started (app/pad) before it is attached. */
#ifndef SNOWHOLD_APP_PAD_SCRIPT_H
#define SNOWHOLD_APP_PAD_SCRIPT_H

#include <stdint.h>

#include <string>
#include <vector>

/* PAD_SCRIPT_LINE.kind */
enum { PAD_SCRIPT_AXIS, PAD_SCRIPT_BUTTON, PAD_SCRIPT_UNPLUG, PAD_SCRIPT_PLUG };

typedef struct PAD_SCRIPT_LINE {
   int64_t ms; /* since the pad was attached */
   int kind;   /* PAD_SCRIPT_* */
   int which;  /* SDL's SDL_GameControllerAxis or SDL_GameControllerButton */
   int value;  /* an axis -32768..32767 (a trigger 0..32767), a button 0 or 1 */
} PAD_SCRIPT_LINE;

typedef struct PAD_SCRIPT {
   std::vector<PAD_SCRIPT_LINE> lines;
   size_t next;            /* the first line not played yet */
   int64_t attached_ticks; /* hires counter, untapped */
   int device;             /* the virtual joystick's instance id; -1 while unplugged */
   struct _SDL_Joystick *stick; /* the virtual joystick, opened to set its state */
} PAD_SCRIPT;

/* Reads the text: one change a line, "MS NAME VALUE", "MS unplug" or "MS plug", MS
   milliseconds since the attachment in rising order, NAME an axis or a button in SDL's
   names (leftx, righttrigger, a, start, dpleft, ...); '#' starts a comment. FALSE, with
   "line N: what is wrong", at the first line that is none of these. */
int parse_pad_script(const std::string &text, PAD_SCRIPT *script, std::string *why);

/* The file's text, parsed; FALSE with the reason (naming the line, or why the file
   cannot be read). */
int load_pad_script(const std::string &path, PAD_SCRIPT *script, std::string *why);

/* Attaches the virtual pad, every axis and button at rest, and starts the script's
   time. FALSE, with SDL's reason, when SDL cannot attach it. */
int attach_pad_script(PAD_SCRIPT *script, std::string *why);

/* Plays every line that is due into the pad. State lines while it is unplugged change
   nothing; "plug" attaches a new pad at rest. */
void play_pad_script(PAD_SCRIPT *script);

/* Pulls the virtual pad out, if it is in. */
void detach_pad_script(PAD_SCRIPT *script);

#endif
