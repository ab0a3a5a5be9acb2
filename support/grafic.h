/* grafic: display set-up and the graphics status (OpenGL or Allegro's own drivers), and
   three bitmap and texture helpers. The OpenGL font made by gfx_mode lives for the run. */
#ifndef SNOWHOLD_SUPPORT_GRAFIC_H
#define SNOWHOLD_SUPPORT_GRAFIC_H

#include <allegro.h>
#include <alleggl.h>

/* Linux has no DirectX: its two keywords select Allegro's X11 drivers, windowed and
   full-screen. */
#ifndef GFX_DIRECTX_WIN
#define GFX_DIRECTX_WIN GFX_XWINDOWS
#endif
#ifndef GFX_DIRECTX
#define GFX_DIRECTX GFX_XWINDOWS_FULLSCREEN
#endif

/* Allegro's font as a textured OpenGL font, made by gfx_mode in an OpenGL mode; null
   before that and in every other mode. */
extern FONT *allegro_font;

/* query 1234 with value 1 (OpenGL) or 2 (Allegro) stores the status; any other query or
   value only reads it. Returns the status: 2 until a mode is set. Read with (4321, 0). */
int gfx_status(int query, int value);

/* Sets the mode with `card` (w x h, virtual v_w x v_h, `depth` bits); for AllegroGL's
   drivers also sets up OpenGL for flat 2-D drawing with clear colour (r, g, b, a).
   A mode that cannot be set shows a message and ends the program with status 1.
   FALSE when neither background switch mode could be set, else TRUE. */
int gfx_mode(int card, int w, int h, int v_w, int v_h, int depth, float r, float g, float b, float a);

/* gfx_mode's mode set alone: FALSE, with nothing shown and allegro_error saying why,
   when the mode cannot be set (Allegro is then in no graphics mode); else TRUE. The
   display switch mode is left to the caller. */
int _gfx_mode(int card, int w, int h, int v_w, int v_h, int depth, float r, float g, float b, float a);
/* TRUE when the environment has SNOWHOLD_GL_ANY_RENDERER=1: gfx_mode then no longer
   requires a hardware renderer for OpenGL. A switch for tests; players never need it. */
int opengl_any_renderer(void);

/* TRUE when an X display can be opened: Allegro's X11 start-up crashes without one. */
int x_display_available(void);

/* Gives a 32-bit bitmap that carries no alpha an opaque alpha channel: unless some
   pixel other than the mask colour has a non-zero alpha, every pixel, mask-coloured ones
   included, gets alpha 255. A null bitmap or one of another depth is left alone. */
void Force32BitBmpToAlpha(BITMAP *bmp);

/* Replaces every pixel of colour `from` by `to` (values of the bitmap's own depth),
   whatever its clip rectangle; a null bitmap is ignored. */
void force_color_to_be(BITMAP *bmp, int from, int to);

/* Draws `texture` as the rectangle (x, y, w, h) of gfx_mode's pixel projection, its
   t = 1 edge at the top (a texture made from an Allegro bitmap with AGL_TEXTURE_FLIP
   shows as the bitmap does), tinted by (r, g, b), 1 being full intensity. With `blend`
   non-zero, blending is on for the quad only and a is not used; with 0 the colour takes
   a and the blending state is left as it was. Leaves no texture bound. */
void ogl_blit(GLuint texture, int x, int y, int r, int g, int b, int a, int w, int h, int blend);

#endif
