#include "collision/pmask.h"

#include <stdlib.h>
#include <string.h>

#include <allegro.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define PMASK_MAX_SIZE 32767

static int column_count(int w)
{
   return ((w - 1) >> 5) + 1;
}

/* Solid bits of the last column: its low ((w - 1) & 31) + 1 bits. */
static uint32_t last_column_bits(int w)
{
   return 0xFFFFFFFFu >> (31 - ((w - 1) & 31));
}

static size_t word_count(const PMASK *mask)
{
   if (mask->w <= 0 || mask->h <= 0)
      return 0;
   return (size_t)column_count(mask->w) * (size_t)mask->h;
}

static void empty_pmask(PMASK *mask)
{
   mask->w = 0;
   mask->h = 0;
   mask->data = NULL;
}

void install_pmask(void)
{
}

void init_pmask(PMASK *mask, int w, int h)
{
   size_t words;

   if (!mask)
      return;
   empty_pmask(mask);
   if (w < 0 || w > PMASK_MAX_SIZE || h < 0 || h > PMASK_MAX_SIZE)
      return;
   if (w == 0 || h == 0) {
      mask->w = (int16_t)w;
      mask->h = (int16_t)h;
      return;
   }
   words = (size_t)column_count(w) * (size_t)h;
   mask->data = (uint32_t *)malloc(words * sizeof(uint32_t));
   if (!mask->data)
      return;
   mask->w = (int16_t)w;
   mask->h = (int16_t)h;
   /* pad bits start clear: the overlap test ANDs whole words */
   memset(mask->data + (size_t)(column_count(w) - 1) * h, 0, (size_t)h * sizeof(uint32_t));
}

void deinit_pmask(PMASK *mask)
{
   if (!mask)
      return;
   free(mask->data);
   empty_pmask(mask);
}

PMASK *create_pmask(int w, int h)
{
   PMASK *mask;

   mask = (PMASK *)malloc(sizeof(PMASK));
   if (!mask)
      return NULL;
   init_pmask(mask, w, h);
   if (mask->w != w || mask->h != h) {
      free(mask);
      return NULL;
   }
   return mask;
}

void destroy_pmask(PMASK *mask)
{
   if (!mask)
      return;
   deinit_pmask(mask);
   free(mask);
}

PMASK *create_copy_pmask(const PMASK *source)
{
   PMASK *copy;

   if (!source)
      return NULL;
   copy = create_pmask(source->w, source->h);
   if (copy && word_count(copy))
      memcpy(copy->data, source->data, word_count(copy) * sizeof(uint32_t));
   return copy;
}

void pmask_load_func(PMASK *mask, int x0, int y0, void *surface, int transparent,
                     int (*get_pixel)(void *surface, int x, int y))
{
   int columns, c, y, b;

   if (!mask || !mask->data || !get_pixel)
      return;
   columns = column_count(mask->w);
   for (c = 0; c < columns; c++) {
      for (y = 0; y < mask->h; y++) {
         uint32_t word = 0;

         for (b = 31; b >= 0; b--) {
            int x = 32 * c + b;

            word <<= 1;
            if (x < mask->w && get_pixel(surface, x0 + x, y0 + y) != transparent)
               word |= 1;
         }
         *_get_pmask_word(mask, c, y) = word;
      }
   }
}

void pmask_load_pixels(PMASK *mask, const void *pixels, int pitch, int bytes_per_pixel,
                       int32_t value)
{
   const unsigned char *bytes = (const unsigned char *)pixels;
   int columns, c, y, b;

   if (!mask || !mask->data)
      return;
   if (!pixels || bytes_per_pixel < 1 || bytes_per_pixel > 4) {
      clear_pmask(mask);
      return;
   }
   columns = column_count(mask->w);
   for (c = 0; c < columns; c++) {
      for (y = 0; y < mask->h; y++) {
         const unsigned char *row = bytes + (ptrdiff_t)y * pitch;
         uint32_t word = 0;

         for (b = 31; b >= 0; b--) {
            int x = 32 * c + b;

            word <<= 1;
            if (x < mask->w &&
                memcmp(row + (ptrdiff_t)x * bytes_per_pixel, &value, bytes_per_pixel) == 0)
               word |= 1;
         }
         *_get_pmask_word(mask, c, y) = word;
      }
   }
}

static int get_bitmap_pixel(void *surface, int x, int y)
{
   return getpixel((BITMAP *)surface, x, y);
}

static void load_allegro_pmask(PMASK *mask, BITMAP *bitmap)
{
   pmask_load_func(mask, 0, 0, bitmap, bitmap_mask_color(bitmap), get_bitmap_pixel);
}

void init_allegro_pmask(PMASK *mask, BITMAP *bitmap)
{
   if (!mask)
      return;
   if (!bitmap) {
      empty_pmask(mask);
      return;
   }
   init_pmask(mask, bitmap->w, bitmap->h);
   load_allegro_pmask(mask, bitmap);
}

PMASK *create_allegro_pmask(BITMAP *bitmap)
{
   PMASK *mask;

   if (!bitmap)
      return NULL;
   mask = create_pmask(bitmap->w, bitmap->h);
   if (mask)
      load_allegro_pmask(mask, bitmap);
   return mask;
}

int get_pmask_pixel(const PMASK *mask, int x, int y)
{
   if (!mask || x < 0 || x >= mask->w || y < 0 || y >= mask->h)
      return 0;
   return _get_pmask_pixel(mask, x, y);
}

void set_pmask_pixel(PMASK *mask, int x, int y, int value)
{
   if (!mask || x < 0 || x >= mask->w || y < 0 || y >= mask->h)
      return;
   _set_pmask_pixel(mask, x, y, value);
}

int bsf(uint32_t value)
{
   if (!value)
      return -1;
   return __builtin_ctz(value);
}

/* The lowest row i (scanning n - 1 down to 0) where (a[i] >> shift) & b[i] is non-zero,
   with that AND in *bits; -1 if none. Blocks of 16 rows are tested at once, so a band
   with no contact costs a few vector operations per block. */
static int scan_band(const uint32_t *a, const uint32_t *b, int n, int shift, uint32_t *bits)
{
   int i = n;

#if defined(__SSE2__)
   const __m128i count = _mm_cvtsi32_si128(shift);
   const __m128i zero = _mm_setzero_si128();

   while (i >= 16) {
      __m128i t0, t1, t2, t3;

      i -= 16;
      t0 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128((const __m128i *)(a + i)), count),
                         _mm_loadu_si128((const __m128i *)(b + i)));
      t1 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128((const __m128i *)(a + i + 4)), count),
                         _mm_loadu_si128((const __m128i *)(b + i + 4)));
      t2 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128((const __m128i *)(a + i + 8)), count),
                         _mm_loadu_si128((const __m128i *)(b + i + 8)));
      t3 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128((const __m128i *)(a + i + 12)), count),
                         _mm_loadu_si128((const __m128i *)(b + i + 12)));
      t0 = _mm_or_si128(_mm_or_si128(t0, t1), _mm_or_si128(t2, t3));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(t0, zero)) != 0xFFFF) {
         /* the contact is in this block: find its lowest row one word at a time */
         i += 16;
         break;
      }
   }
#endif
   while (i > 0) {
      uint32_t w;

      i--;
      w = (a[i] >> shift) & b[i];
      if (w) {
         *bits = w;
         return i;
      }
   }
   return -1;
}

/* The overlap test with mask2 at (dx, dy) in mask1's coordinates. Works on the left mask A
   and the right mask B (dx >= 0 after a swap), walking A's word column c0 + k beside B's
   column k. With a misalignment s, each pair of columns gives two bands: B's pixels
   32k .. 32k + 31 - s against A's column c0 + k shifted right by s, then B's pixels
   32k + 32 - s .. 32k + 31 against A's next column. */
static int overlap(const PMASK *mask1, const PMASK *mask2, long long dx_in, long long dy_in,
                   int *result)
{
   const PMASK *a = mask1, *b = mask2;
   int swapped = 0, dx, dy, a_row, b_row, n, c0, s, a_cols, b_cols, k;
   int row = -1, xb = 0;
   uint32_t bits = 0;

   if (!mask1 || !mask2 || !mask1->data || !mask2->data)
      return 0;
   if (mask1->w <= 0 || mask1->h <= 0 || mask2->w <= 0 || mask2->h <= 0)
      return 0;
   /* rectangles that are apart or only touch share no pixel */
   if (dx_in >= mask1->w || dx_in <= -mask2->w || dy_in >= mask1->h || dy_in <= -mask2->h)
      return 0;
   dx = (int)dx_in;
   dy = (int)dy_in;
   if (dx < 0) {
      a = mask2;
      b = mask1;
      dx = -dx;
      dy = -dy;
      swapped = 1;
   }
   if (dy >= 0) {
      a_row = dy;
      b_row = 0;
   } else {
      a_row = 0;
      b_row = -dy;
   }
   n = a->h - a_row < b->h - b_row ? a->h - a_row : b->h - b_row;
   c0 = dx >> 5;
   s = dx & 31;
   a_cols = column_count(a->w);
   b_cols = column_count(b->w);

#define A_COLUMN(c) (a->data + (size_t)(c) * a->h + a_row)
#define B_COLUMN(k) (b->data + (size_t)(k) * b->h + b_row)
   if (s == 0) {
      for (k = 0; c0 + k < a_cols && k < b_cols; k++) {
         row = scan_band(A_COLUMN(c0 + k), B_COLUMN(k), n, 0, &bits);
         if (row >= 0) {
            xb = 32 * k + bsf(bits);
            break;
         }
      }
   } else {
      for (k = 0; k < b_cols; k++) {
         /* A ends before this band: only pad bits are left */
         if (32 * (c0 + k) + s >= a->w)
            break;
         row = scan_band(A_COLUMN(c0 + k), B_COLUMN(k), n, s, &bits);
         if (row >= 0) {
            xb = 32 * k + bsf(bits);
            break;
         }
         if (c0 + k + 1 >= a_cols || 32 * k + 32 - s >= b->w)
            break;
         row = scan_band(B_COLUMN(k), A_COLUMN(c0 + k + 1), n, 32 - s, &bits);
         if (row >= 0) {
            xb = 32 * k + 32 - s + bsf(bits);
            break;
         }
      }
   }
#undef A_COLUMN
#undef B_COLUMN

   if (row < 0)
      return 0;
   if (result) {
      if (swapped) {
         result[0] = xb;
         result[1] = b_row + row;
      } else {
         result[0] = dx + xb;
         result[1] = dy + b_row + row;
      }
   }
   return 1;
}

int _check_pmask_collision(const PMASK *mask1, const PMASK *mask2, int dx, int dy)
{
   return overlap(mask1, mask2, dx, dy, NULL);
}

int _check_pmask_collision_position(const PMASK *mask1, const PMASK *mask2, int dx, int dy,
                                    int *result)
{
   return overlap(mask1, mask2, dx, dy, result);
}

int check_pmask_collision(const PMASK *mask1, const PMASK *mask2, int x1, int y1, int x2,
                          int y2)
{
   return overlap(mask1, mask2, (long long)x2 - x1, (long long)y2 - y1, NULL);
}

int check_pmask_collision_position(const PMASK *mask1, const PMASK *mask2, int x1, int y1,
                                   int x2, int y2, int *result)
{
   int point[2];

   if (!overlap(mask1, mask2, (long long)x2 - x1, (long long)y2 - y1, point))
      return 0;
   if (result) {
      result[0] = (int)((long long)point[0] + x1);
      result[1] = (int)((long long)point[1] + y1);
   }
   return 1;
}

void clear_pmask(PMASK *mask)
{
   if (!mask || !mask->data)
      return;
   memset(mask->data, 0, word_count(mask) * sizeof(uint32_t));
}

void fill_pmask(PMASK *mask, int value)
{
   size_t all, last;

   if (!mask || !mask->data)
      return;
   if (!value) {
      clear_pmask(mask);
      return;
   }
   all = word_count(mask);
   last = all - (size_t)mask->h;
   memset(mask->data, 0xFF, last * sizeof(uint32_t));
   for (size_t i = last; i < all; i++)
      mask->data[i] = last_column_bits(mask->w);
}
