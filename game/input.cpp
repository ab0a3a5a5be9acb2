#include "game/input.h"

#include <allegro.h>

/* Allegro's scancode of each INPUT_ key, in the enum's order. */
static const int scancodes[INPUT_KEYS] = {KEY_ESC, KEY_LEFT, KEY_RIGHT, KEY_S, KEY_T, KEY_F3};

void take_input(INPUT *in, const int *quit)
{
   in->keys = 0;
   for (int k = 0; k < INPUT_KEYS; k++)
      if (key[scancodes[k]])
         in->keys |= 1u << k;
   in->mouse_x = mouse_x;
   in->mouse_y = mouse_y;
   in->mouse_b = mouse_b;
   in->quit = quit ? *quit : 0;
}
