#include "app/pad.h"

#include <math.h>
#include <string.h>

#include <SDL.h>

#include "app/display.h"
#include "support/common.h"
#include "support/files.h"
#include "support/hires_counter.h"
#include "support/paths.h"

enum { PADS_MAX = 8 };

/* the crosshair's top speed at a tuning of 100: the frame's width in 0.6 s */
static const double POINTER_SPEED = DISPLAY_W / 0.6;
/* a longer gap between two readings (a slow frame) moves the crosshair no further */
static const double POINTER_STEP_MAX_SEC = 0.05;

static struct {
   int started;
   PAD_TUNING tuning;
   SDL_GameController *open[PADS_MAX];
   SDL_JoystickID ids[PADS_MAX];
   int count;
   int lost;           /* a pad was pulled out since the last reading */
   PAD_SCRIPT *script;
   double x, y;        /* the pad's pointer, in game pixels */
   int pointer_is_pad; /* it moved after the mouse did */
   int mouse_x, mouse_y; /* the mouse as the last reading saw it */
   int64_t read_ticks; /* when the last reading was made; 0 before the first */
} pads;

std::string gamepad_mappings_path(void)
{
   const std::string dir = player_config_dir();
   return dir.empty() ? "" : join_path(dir, "gamecontrollerdb.txt");
}

static void add_player_mappings(std::string *notice)
{
   const std::string path = gamepad_mappings_path();
   std::string text;
   int error = 0;
   if (path.empty())
      return;
   const int result = read_outside_file(path, TEXT_FILE_MAX_BYTES, &text, &error);
   if (result != FILE_READ) {
      if (result != FILE_MISSING)
         *notice = "snowhold: " + path + " " + describe_read_result(result, error, TEXT_FILE_MAX_BYTES) +
                   "; its gamepad mappings are not used";
      return;
   }
   /* SDL takes no empty block of memory: an empty file maps nothing, and says nothing */
   if (!text.empty() && SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text.data(), (int)text.size()), 1) < 0)
      *notice = "snowhold: " + path + ": " + SDL_GetError() + "; its gamepad mappings are not used";
}

int start_pads(const PAD_TUNING *tuning, std::string *why, std::string *notice)
{
   notice->clear();
   memset(&pads, 0, sizeof pads);
   pads.tuning = *tuning;
   pads.mouse_x = pads.mouse_y = -1;
   SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
   if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
      *why = SDL_GetError();
      return FALSE;
   }
   /* SDL_GAMECONTROLLERCONFIG, read as SDL starts, stays over the file: SDL ranks a
      mapping from it above one added later */
   add_player_mappings(notice);
   pads.started = TRUE;
   return TRUE;
}

void set_pad_script(PAD_SCRIPT *script)
{
   pads.script = script;
}

int count_pads(void)
{
   return pads.count;
}

static void open_pad(int device_index)
{
   const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
   for (int i = 0; i < pads.count; i++)
      if (pads.ids[i] == id)
         return;
   if (pads.count == PADS_MAX)
      return;
   SDL_GameController *pad = SDL_GameControllerOpen(device_index);
   if (!pad)
      return;
   pads.open[pads.count] = pad;
   pads.ids[pads.count] = id;
   pads.count++;
}

static void close_pad(SDL_JoystickID id)
{
   for (int i = 0; i < pads.count; i++)
      if (pads.ids[i] == id) {
         SDL_GameControllerClose(pads.open[i]);
         pads.count--;
         pads.open[i] = pads.open[pads.count];
         pads.ids[i] = pads.ids[pads.count];
         pads.lost = TRUE;
         return;
      }
}

static void take_pad_events(void)
{
   SDL_Event e;
   while (SDL_PollEvent(&e)) {
      if (e.type == SDL_CONTROLLERDEVICEADDED)
         open_pad(e.cdevice.which);
      else if (e.type == SDL_CONTROLLERDEVICEREMOVED)
         close_pad(e.cdevice.which);
   }
}

/* The axis of all pads furthest from rest. */
static int read_axis(SDL_GameControllerAxis axis)
{
   int furthest = 0;
   for (int i = 0; i < pads.count; i++) {
      const int v = SDL_GameControllerGetAxis(pads.open[i], axis);
      if (abs(v) > abs(furthest))
         furthest = v;
   }
   return furthest;
}

static int read_button(SDL_GameControllerButton button)
{
   for (int i = 0; i < pads.count; i++)
      if (SDL_GameControllerGetButton(pads.open[i], button))
         return TRUE;
   return FALSE;
}

/* The stick's speed on each axis, -1..1: nothing inside the dead zone (on the stick's
   distance from its centre, so that a diagonal is no faster), then rising with the square
   of the tilt past it, for fine aim near the centre and full speed at full tilt. */
static void stick_speed(int stick_x, int stick_y, int deadzone, double *vx, double *vy)
{
   const double x = stick_x / 32767.0, y = stick_y / 32767.0;
   const double tilt = sqrt(x * x + y * y), dead = deadzone / 100.0;
   *vx = *vy = 0;
   if (tilt <= dead || dead >= 1)
      return;
   const double past = fmin((tilt - dead) / (1 - dead), 1.0);
   *vx = x / tilt * past * past;
   *vy = y / tilt * past * past;
}

static void move_pad_pointer(INPUT *in)
{
   const int64_t now = read_untapped_counter();
   const double sec = pads.read_ticks ? (double)(now - pads.read_ticks) / hires_counter_frequency() : 0;
   pads.read_ticks = now;
   if (in->mouse_x != pads.mouse_x || in->mouse_y != pads.mouse_y) {
      pads.mouse_x = in->mouse_x;
      pads.mouse_y = in->mouse_y;
      pads.pointer_is_pad = FALSE;
   }
   double vx, vy;
   stick_speed(read_axis(SDL_CONTROLLER_AXIS_RIGHTX), read_axis(SDL_CONTROLLER_AXIS_RIGHTY), pads.tuning.deadzone,
               &vx, &vy);
   if (vx != 0 || vy != 0) {
      if (!pads.pointer_is_pad) {
         pads.x = in->mouse_x;
         pads.y = in->mouse_y;
         pads.pointer_is_pad = TRUE;
      }
      const double step = POINTER_SPEED * pads.tuning.speed / 100 * fmin(sec, POINTER_STEP_MAX_SEC);
      pads.x = fmin(fmax(pads.x + vx * step, 0), DISPLAY_W - 1);
      pads.y = fmin(fmax(pads.y + vy * step, 0), DISPLAY_H - 1);
   }
   if (pads.pointer_is_pad) {
      in->mouse_x = (int)lround(pads.x);
      in->mouse_y = (int)lround(pads.y);
   }
}

void add_pad_input(INPUT *in)
{
   if (!pads.started)
      return;
   if (pads.script)
      play_pad_script(pads.script);
   take_pad_events();
   move_pad_pointer(in);
   if (pads.lost)
      in->keys |= 1u << INPUT_PAD_LOST;
   pads.lost = FALSE;
   if (!pads.count)
      return;

   const int half = 16384;
   const int move = pads.tuning.deadzone * 32767 / 100 > half ? pads.tuning.deadzone * 32767 / 100 : half;
   const int stick_x = read_axis(SDL_CONTROLLER_AXIS_LEFTX);
   const int a = read_button(SDL_CONTROLLER_BUTTON_A), start = read_button(SDL_CONTROLLER_BUTTON_START);
   const struct {
      int held, key;
   } keys[] = {
      {read_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || stick_x < -move, INPUT_LEFT},
      {read_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || stick_x > move, INPUT_RIGHT},
      {a || start, INPUT_ENTER},
      {start, INPUT_P},
      {start, INPUT_SPACE},
      {read_button(SDL_CONTROLLER_BUTTON_BACK), INPUT_ESC},
      {read_button(SDL_CONTROLLER_BUTTON_Y), INPUT_F1},
   };
   for (const auto &k : keys)
      if (k.held)
         in->keys |= 1u << k.key;
   if (a || read_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > half)
      in->mouse_b |= 1;
}

void stop_pads(void)
{
   if (!pads.started)
      return;
   for (int i = 0; i < pads.count; i++)
      SDL_GameControllerClose(pads.open[i]);
   pads.count = 0;
   pads.started = FALSE;
   SDL_Quit();
}
