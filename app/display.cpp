/*
 * Keeps the mode in use as file-wide state: open_display and _switch_display set card_in_use and
 * scale_in_use, and each mode change ends in prepare_display, which hands the scale to the input
 * code and watches the focus. present_frame then draws each frame at that scale, with a timed
 * notice over it that a failed switch set. close_display runs before a new mode is set, so that
 * the enlarged copy is made again at the new size.
 */
#include "app/display.h"

#include <alleggl.h>

#include "game/input.h"
#include "support/grafic.h"
#include "support/hires_counter.h"

typedef struct CARD_PAIR {
   int windowed;
   int fullscreen;
} CARD_PAIR;

// Each row pairs a windowed driver with its full-screen driver; windowed_card and fullscreen_card
// look a driver up on either side of its row.
static const CARD_PAIR card_pairs[] = {
   {GFX_XWINDOWS, GFX_XWINDOWS_FULLSCREEN},
   {GFX_OPENGL_WINDOWED, GFX_OPENGL_FULLSCREEN},
   {GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_FULLSCREEN},
};

static int card_in_use = GFX_XWINDOWS;
static int scale_in_use = 1;
static int64_t notice_until = 0; /* untapped counter ticks: no replay holds them; 0 for no notice */
static const char *notice_text = "";

int fitting_scale(int scale, int screen_w, int screen_h)
{
   if (scale > DISPLAY_MAX_SCALE)
      scale = DISPLAY_MAX_SCALE;
   if (screen_w <= 0 || screen_h <= 0)
      return scale >= 1 ? scale : 1;
   // Steps down one scale at a time while the enlarged frame overflows either side; with an 800 x
   // 600 frame on a 1920 x 1080 desktop, 4 gives 3200 wide and 3 gives 2400, both too wide, and 2
   // gives 1200 high, too tall, so 1 is kept.
   while (scale > 1 && (DISPLAY_W * scale > screen_w || DISPLAY_H * scale > screen_h))
      scale--;
   return scale >= 1 ? scale : 1;
}

int windowed_card(int card)
{
   for (const CARD_PAIR &p : card_pairs)
      if (card == p.windowed || card == p.fullscreen)
         return p.windowed;
   return GFX_AUTODETECT_WINDOWED;
}

int fullscreen_card(int card)
{
   for (const CARD_PAIR &p : card_pairs)
      if (card == p.windowed || card == p.fullscreen)
         return p.fullscreen;
   return GFX_AUTODETECT_FULLSCREEN;
}

int is_fullscreen_card(int card)
{
   for (const CARD_PAIR &p : card_pairs)
      if (card == p.fullscreen)
         return TRUE;
   return FALSE;
}

/* What every new mode needs before the game draws into it. */
static void prepare_display(void)
{
   // This branch runs only when gfx_status reports 1, the same test that guards every allegro_gl
   // call here.
   if (gfx_status(4321, 0) == 1) {
      /* both buffers show the clear colour before Allegro draws into them */
      for (int i = 0; i < 2; i++) {
         glClear(GL_COLOR_BUFFER_BIT);
         allegro_gl_flip();
      }
      allegro_gl_set_allegro_mode();
   }
   set_input_scale(scale_in_use);
   watch_input_focus();
}

int open_display(int card, int fullscreen, int scale)
{
   int w = 0, h = 0;

   // Any other value of fullscreen, such as -1, keeps the card as given.
   if (fullscreen == 1)
      card = fullscreen_card(card);
   else if (fullscreen == 0)
      card = windowed_card(card);
   // An unknown desktop size becomes 0 x 0, for which fitting_scale keeps the asked scale, clamped
   // to 1..DISPLAY_MAX_SCALE.
   if (get_desktop_resolution(&w, &h) != 0)
      w = h = 0;
   scale_in_use = fitting_scale(scale, w, h);
   card_in_use = card;
   const int result = gfx_mode(card, DISPLAY_W * scale_in_use, DISPLAY_H * scale_in_use, 0, 0, 32, 0.0, 0.0, 0.0, 1.0);
   prepare_display();
   return result;
}

static int set_display_mode(int card)
{
   // _gfx_mode reports failure instead of ending the program, so that _switch_display can go back
   // to the old mode.
   if (!_gfx_mode(card, DISPLAY_W * scale_in_use, DISPLAY_H * scale_in_use, 0, 0, 32, 0.0, 0.0, 0.0, 1.0))
      return FALSE;
   // Keeps the game running while its window is in the background.
   set_display_switch_mode(SWITCH_BACKGROUND);
   card_in_use = card;
   prepare_display();
   return TRUE;
}

int switch_display(void)
{
   return _switch_display(is_fullscreen_card(card_in_use) ? windowed_card(card_in_use) : fullscreen_card(card_in_use));
}

int _switch_display(int new_card)
{
   const int old_card = card_in_use;

   // Drops the OpenGL drawing state and the enlarged copy before any mode change, whether the new
   // mode or the old one comes back.
   close_display();
   if (set_display_mode(new_card))
      return TRUE;
   /* gfx_mode ends the program with its message when not even the old mode comes back */
   gfx_mode(old_card, DISPLAY_W * scale_in_use, DISPLAY_H * scale_in_use, 0, 0, 32, 0.0, 0.0, 0.0, 1.0);
   card_in_use = old_card;
   prepare_display();
   notice_text = is_fullscreen_card(new_card) ? "FULL SCREEN IS NOT AVAILABLE" : "A WINDOW IS NOT AVAILABLE";
   // The notice shows for three seconds of the untapped counter, which a replay does not hold
   // back.
   notice_until = read_untapped_counter() + 3 * hires_counter_frequency();
   return FALSE;
}

int display_is_fullscreen(void)
{
   return is_fullscreen_card(card_in_use);
}

/* The frame enlarged for an OpenGL screen, which Allegro cannot stretch into: its generic
   stretcher writes through line pointers that AllegroGL's screen does not have. */
static BITMAP *scaled_frame = NULL;

/* scaled_frame at w x h, made anew when the size changed; NULL when it cannot be made. */
static BITMAP *scaled_frame_of(int w, int h)
{
   if (scaled_frame && (scaled_frame->w != w || scaled_frame->h != h)) {
      destroy_bitmap(scaled_frame);
      scaled_frame = NULL;
   }
   if (!scaled_frame)
      scaled_frame = create_bitmap(w, h);
   return scaled_frame;
}

void present_frame(BITMAP *frame)
{
   const int w = frame->w * scale_in_use, h = frame->h * scale_in_use;
   if (scale_in_use == 1)
      blit(frame, screen, 0, 0, 0, 0, frame->w, frame->h);
   else if (gfx_status(4321, 0) != 1)
      stretch_blit(frame, screen, 0, 0, frame->w, frame->h, 0, 0, w, h);
   else if (BITMAP *big = scaled_frame_of(w, h)) {
      stretch_blit(frame, big, 0, 0, frame->w, frame->h, 0, 0, w, h);
      blit(big, screen, 0, 0, 0, 0, w, h);
   }
   // Once the notice has run out, notice_until is set back to 0, so later frames skip reading the
   // counter.
   if (notice_until != 0) {
      if (read_untapped_counter() < notice_until)
         textprintf_centre_ex(screen, font, SCREEN_W / 2, SCREEN_H / 2 + 40, makecol(255, 255, 0), makecol(0, 0, 0),
                              " %s ", notice_text);
      else
         notice_until = 0;
   }
   if (gfx_status(4321, 0) == 1)
      allegro_gl_flip();
}

void close_display(void)
{
   if (gfx_status(4321, 0) == 1)
      allegro_gl_unset_allegro_mode();
   if (scaled_frame) {
      destroy_bitmap(scaled_frame);
      scaled_frame = NULL;
   }
}
