/*
 * Turns a text script of timed gamepad changes into PAD_SCRIPT lines and drives an SDL virtual
 * joystick from them. parse_pad_script (or load_pad_script for a file) fills the lines,
 * attach_pad_script plugs the virtual pad and starts the clock, and play_pad_script, called by
 * add_pad_input before it polls SDL's events, plays each line whose time has come. The shared
 * state is in PAD_SCRIPT: next only moves forward, and device is -1 whenever no virtual pad is
 * attached, which turns state lines into no-ops. SDL's game-controller part must be started before
 * attaching.
 */
#include "app/pad_script.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include <sstream>

#include "support/common.h"
#include "support/files.h"
#include "support/hires_counter.h"

static int is_trigger(int axis)
{
   return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

/* A whole decimal number in [low, high]; FALSE for anything else. */
static int parse_number(const std::string &word, long long low, long long high, long long *number)
{
   if (word.empty() || word.size() > 12)
      return FALSE;
   char *end;
   errno = 0;
   const long long n = strtoll(word.c_str(), &end, 10);
   // A word such as "1e3" stops strtoll at 'e', so *end is not NUL and the word is refused; errno
   // catches overflow.
   if (*end != '\0' || errno || n < low || n > high)
      return FALSE;
   *number = n;
   return TRUE;
}

/* One line's words into *line; FALSE, with what is wrong, otherwise. */
static int parse_script_words(const std::vector<std::string> &words, PAD_SCRIPT_LINE *line, std::string *why)
{
   long long ms, value;
   if (!parse_number(words[0], 0, 86400000, &ms)) {
      *why = "'" + words[0] + "' is not a time in milliseconds (0 to 86400000)";
      return FALSE;
   }
   line->ms = ms;
   // Plug and unplug lines leave these at zero, so every line's fields are set.
   line->which = line->value = 0;
   if (words.size() == 2 && (words[1] == "unplug" || words[1] == "plug")) {
      line->kind = words[1] == "plug" ? PAD_SCRIPT_PLUG : PAD_SCRIPT_UNPLUG;
      return TRUE;
   }
   if (words.size() != 3) {
      *why = "not 'MS NAME VALUE', 'MS unplug' or 'MS plug'";
      return FALSE;
   }
   const int axis = SDL_GameControllerGetAxisFromString(words[1].c_str());
   const int button = SDL_GameControllerGetButtonFromString(words[1].c_str());
   if (axis != SDL_CONTROLLER_AXIS_INVALID) {
      line->kind = PAD_SCRIPT_AXIS;
      line->which = axis;
      if (!parse_number(words[2], -32768, 32767, &value)) {
         *why = "an axis takes -32768 to 32767, not '" + words[2] + "'";
         return FALSE;
      }
   } else if (button != SDL_CONTROLLER_BUTTON_INVALID) {
      line->kind = PAD_SCRIPT_BUTTON;
      line->which = button;
      if (!parse_number(words[2], 0, 1, &value)) {
         *why = "a button takes 0 or 1, not '" + words[2] + "'";
         return FALSE;
      }
   } else {
      *why = "'" + words[1] + "' is no axis or button of SDL's";
      return FALSE;
   }
   line->value = (int)value;
   return TRUE;
}

int parse_pad_script(const std::string &text, PAD_SCRIPT *script, std::string *why)
{
   script->lines.clear();
   script->next = 0;
   script->device = -1;
   script->stick = NULL;
   std::istringstream lines(text);
   std::string raw;
   // Blank and comment-only lines still count, so the number in an error is the file's own line
   // number.
   for (int number = 1; std::getline(lines, raw); number++) {
      const size_t hash = raw.find('#');
      std::istringstream fields(raw.substr(0, hash));
      std::vector<std::string> words;
      for (std::string w; fields >> w;)
         words.push_back(w);
      if (words.empty())
         continue;
      PAD_SCRIPT_LINE line;
      std::string wrong;
      if (!parse_script_words(words, &line, &wrong)) {
         *why = "line " + std::to_string(number) + ": " + wrong;
         return FALSE;
      }
      // Equal times are allowed; such lines play in file order within one reading.
      if (!script->lines.empty() && line.ms < script->lines.back().ms) {
         *why = "line " + std::to_string(number) + ": the time goes back";
         return FALSE;
      }
      script->lines.push_back(line);
   }
   return TRUE;
}

int load_pad_script(const std::string &path, PAD_SCRIPT *script, std::string *why)
{
   std::string text, wrong;
   int error = 0;
   const int result = read_outside_file(path, TEXT_FILE_MAX_BYTES, &text, &error);
   if (result != FILE_READ) {
      *why = path + " " + describe_read_result(result, error, TEXT_FILE_MAX_BYTES);
      return FALSE;
   }
   // parse_number and SDL's name lookups read c_str(), which ends at a NUL, so "5\0junk" would
   // otherwise pass as 5.
   if (text.find('\0') != std::string::npos) {
      *why = path + " holds a NUL byte";
      return FALSE;
   }
   if (!parse_pad_script(text, script, &wrong)) {
      *why = path + " " + wrong;
      return FALSE;
   }
   return TRUE;
}

/* A pad in SDL's own layout: every axis and button a game controller has, mapped by
   SDL's virtual driver. */
static int plug_virtual_pad(PAD_SCRIPT *script, std::string *why)
{
   SDL_VirtualJoystickDesc desc;
   SDL_zero(desc);
   desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
   desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
   desc.naxes = SDL_CONTROLLER_AXIS_MAX;
   desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
   desc.name = "Snowhold test pad";
   const int index = SDL_JoystickAttachVirtualEx(&desc);
   // If the attach succeeds but the open fails, the attached device is detached again, so no
   // orphan virtual pad stays in SDL.
   if (index < 0 || !(script->stick = SDL_JoystickOpen(index))) {
      *why = SDL_GetError();
      if (index >= 0)
         SDL_JoystickDetachVirtual(index);
      return FALSE;
   }
   // The instance id is kept because device indices shift as pads come and go; detach_pad_script
   // finds the current index from it.
   script->device = SDL_JoystickInstanceID(script->stick);
   /* the virtual axis spans the whole range: a trigger at rest is its lowest value */
   SDL_JoystickSetVirtualAxis(script->stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
   SDL_JoystickSetVirtualAxis(script->stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
   return TRUE;
}

int attach_pad_script(PAD_SCRIPT *script, std::string *why)
{
   if (!plug_virtual_pad(script, why))
      return FALSE;
   // The clock starts only after the pad exists. A later "plug" line leaves it alone, so all times
   // stay counted from this first attachment.
   script->attached_ticks = read_untapped_counter();
   return TRUE;
}

void detach_pad_script(PAD_SCRIPT *script)
{
   if (script->device < 0)
      return;
   SDL_JoystickClose(script->stick);
   script->stick = NULL;
   // SDL_JoystickDetachVirtual takes a device index, so the list is searched for the index that
   // now carries the kept instance id.
   for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == script->device) {
         SDL_JoystickDetachVirtual(i);
         break;
      }
   script->device = -1;
}

static void play_script_line(PAD_SCRIPT *script, const PAD_SCRIPT_LINE *line)
{
   std::string why;
   if (line->kind == PAD_SCRIPT_UNPLUG) {
      detach_pad_script(script);
   } else if (line->kind == PAD_SCRIPT_PLUG) {
      if (script->device < 0 && !plug_virtual_pad(script, &why))
         fprintf(stderr, "play_pad_script: the pad cannot be plugged in again: %s\n", why.c_str());
   } else if (script->device < 0) {
      return;
   } else if (line->kind == PAD_SCRIPT_BUTTON) {
      SDL_JoystickSetVirtualButton(script->stick, line->which, (Uint8)line->value);
   } else if (is_trigger(line->which)) {
      /* a trigger reads half the virtual axis' span, from its lowest value up */
      const int value = line->value > 0 ? line->value : 0;
      // This maps 0..32767 onto the whole axis: 0 becomes -32767 (at rest), 16384 becomes 1, and
      // 32767 stays 32767. Negative values count as 0.
      SDL_JoystickSetVirtualAxis(script->stick, line->which, (Sint16)(2 * value - 32767));
   } else {
      SDL_JoystickSetVirtualAxis(script->stick, line->which, (Sint16)line->value);
   }
}

void play_pad_script(PAD_SCRIPT *script)
{
   const int64_t ms = (read_untapped_counter() - script->attached_ticks) / (hires_counter_frequency() / 1000);
   // next advances even when a line changes nothing, so a line skipped while unplugged is never
   // retried. For example, 2500 ms after the attachment, every line up to 2500 plays in one call.
   while (script->next < script->lines.size() && script->lines[script->next].ms <= ms)
      play_script_line(script, &script->lines[script->next++]);
}
