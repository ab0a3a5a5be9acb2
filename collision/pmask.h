/* pmask: 1-bit collision masks of sprites, stored in word columns of 32 pixels, with a
   pixel-exact overlap test that can report the first contact pixel, a byte serialization
   and a few drawing and combining operations. A mask owns its words; bitmaps and byte
   strings handed in are only read (or drawn on) and stay the caller's. */
#ifndef SNOWHOLD_COLLISION_PMASK_H
#define SNOWHOLD_COLLISION_PMASK_H

#include <stdint.h>

struct BITMAP; /* Allegro's bitmap; only passed through here */

/* Pixel (x, y) is bit (x & 31) of data[(x >> 5) * h + y]: columns of 32 pixels, one word
   per row, column after column. Bits of the last column at x >= w are always 0. */
typedef struct PMASK {
   int16_t w;      /* width in pixels, 0..32767 */
   int16_t h;      /* height in pixels, 0..32767 */
   uint32_t *data; /* owned; null when empty, failed or de-initialised */
} PMASK;

/* Nothing to set up; start-up calls it once before any mask is made. */
void install_pmask(void);

/* A record held by the caller becomes a w x h mask whose words are not loaded yet (load or
   clear it before reading). Sizes outside 0..32767 or no memory leave it empty: 0 x 0,
   null words. A size of 0 gives no words at all. */
void init_pmask(PMASK *mask, int w, int h);
/* Frees the words and leaves the record empty. Null is fine. */
void deinit_pmask(PMASK *mask);

/* A new w x h mask (load or clear it before reading); null for a size outside 0..32767 or
   no memory. */
PMASK *create_pmask(int w, int h);
/* deinit_pmask, then frees the record. Null is fine. */
void destroy_pmask(PMASK *mask);
/* A new mask with its own copy of the source's words; null if no memory or no source. */
PMASK *create_copy_pmask(const PMASK *source);

/* Fills every word: pixel (x, y) is solid when get_pixel(surface, x0 + x, y0 + y) differs
   from transparent. get_pixel is called once per pixel. A null mask does nothing. */
void pmask_load_func(PMASK *mask, int x0, int y0, void *surface, int transparent,
                     int (*get_pixel)(void *surface, int x, int y));
/* Fills every word from raw pixels of bytes_per_pixel (1..4) bytes, rows pitch bytes apart:
   a pixel is solid when its bytes equal the low bytes of value in memory order. Note the
   sense: equal means solid. Any other pixel size or null pixels clear the mask. */
void pmask_load_pixels(PMASK *mask, const void *pixels, int pitch, int bytes_per_pixel,
                       int32_t value);

/* A mask of the bitmap's size where every pixel not of the bitmap's mask colour is solid.
   init_ leaves an empty record for a null bitmap; create_ returns null then. */
void init_allegro_pmask(PMASK *mask, struct BITMAP *bitmap);
PMASK *create_allegro_pmask(struct BITMAP *bitmap);

/* 1 if pixel (x, y) is solid, else 0. Outside the mask: 0 (these two check bounds). */
int get_pmask_pixel(const PMASK *mask, int x, int y);
/* Sets pixel (x, y) when value is non-zero, else clears it. Outside the mask: ignored. */
void set_pmask_pixel(PMASK *mask, int x, int y, int value);

/* Inline forms for hot loops; they check nothing: keep 0 <= x < w and 0 <= y < h. */
static inline uint32_t *_get_pmask_word(const PMASK *mask, int column, int y)
{
   return mask->data + (long)column * mask->h + y;
}

static inline int _get_pmask_pixel(const PMASK *mask, int x, int y)
{
   return (int)((*_get_pmask_word(mask, x >> 5, y) >> (x & 31)) & 1);
}

static inline void _set_pmask_pixel(PMASK *mask, int x, int y, int value)
{
   uint32_t *word = _get_pmask_word(mask, x >> 5, y);

   if (value)
      *word |= (uint32_t)1 << (x & 31);
   else
      *word &= ~((uint32_t)1 << (x & 31));
}

/* 1 if the masks share a solid pixel when mask2's top-left pixel lies at (dx, dy) in
   mask1's coordinates, else 0. Null or empty masks never collide. */
int _check_pmask_collision(const PMASK *mask1, const PMASK *mask2, int dx, int dy);
/* As above; on 1 and a non-null result, writes the first contact pixel met in mask1's
   coordinates to result[0] (x) and result[1] (y). On 0 result is left alone. The contact
   pixel: the overlap is cut into bands at every word boundary of either mask; bands are
   taken left to right, rows in a band bottom-up, and the first row with a shared pixel
   gives its leftmost shared pixel in that band. The same pixel whichever mask comes first. */
int _check_pmask_collision_position(const PMASK *mask1, const PMASK *mask2, int dx, int dy,
                                    int *result);
/* The same with both masks placed by their top-left pixels in one common space (the
   screen); the contact pixel is written in that space. */
int check_pmask_collision(const PMASK *mask1, const PMASK *mask2, int x1, int y1, int x2,
                          int y2);
int check_pmask_collision_position(const PMASK *mask1, const PMASK *mask2, int x1, int y1,
                                   int x2, int y2, int *result);

/* Index 0..31 of the lowest set bit; -1 for 0. */
int bsf(uint32_t value);

/* Bytes of a serialized w x h mask: 4 + h * (((w - 1) >> 3) + 1); -1 for sizes outside
   0..32767. */
int get_serialized_pmask_size(int w, int h);
/* Writes the mask as little-endian width, height, then each row in ((w - 1) >> 3) + 1
   bytes, pixel 8j + k in bit k of byte j. Returns the bytes written, or -1 (nothing
   written) when capacity is too small or the mask is null. */
int serialize_pmask(void *destination, int capacity, const PMASK *mask);
/* Reads a serialized mask from size bytes into a caller-held record. Returns the bytes
   consumed, or -1 with the record left empty for a short string or a size above 32767.
   Bits past the width in a row's last byte are dropped. */
int init_deserialize_pmask(const void *source, int size, PMASK *mask);
/* The same into a new mask, or null. *consumed (if given) gets the bytes read, or -1. */
PMASK *create_deserialize_pmask(const void *source, int size, int *consumed);

/* Draws the solid pixels in colour at (x, y) on the bitmap, clipped to its whole area
   (not its clipping rectangle); transparent pixels leave the bitmap alone. */
void draw_allegro_pmask(const PMASK *mask, struct BITMAP *bitmap, int x, int y, int colour);
/* The same stretched to target_w x target_h pixels (nearest pixel). Sizes <= 0 draw
   nothing. */
void draw_allegro_pmask_stretch(const PMASK *mask, struct BITMAP *bitmap, int x, int y,
                                int target_w, int target_h, int colour);

/* Every pixel transparent. */
void clear_pmask(PMASK *mask);
/* value 0: every pixel transparent; otherwise every pixel solid. */
void fill_pmask(PMASK *mask, int value);
/* destination |= source, and destination &= ~source, with the source's top-left pixel at
   (x, y) in the destination; clipped to both masks. A mask may be its own source. */
void pmask_operation_or(PMASK *destination, const PMASK *source, int x, int y);
void pmask_operation_andnot(PMASK *destination, const PMASK *source, int x, int y);
/* Inverts every pixel inside the width. */
void pmask_operation_not(PMASK *mask);
/* Number of solid pixels; 0 for a null or empty mask. */
int pmask_count_solid_pixels(const PMASK *mask);

#endif
