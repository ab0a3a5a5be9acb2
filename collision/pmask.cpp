/*
 * Builds 1-bit masks from bitmaps, raw pixels, callbacks or serialized bytes, and tests two masks
 * for a shared solid pixel a whole 32-bit word at a time. Every routine relies on the word layout
 * in pmask.h with the pad bits past the width held at 0. Creation clears the last column, and the
 * loaders, fill, not and deserialization all write those bits as 0, so the overlap test, counting
 * and serialization can work on whole words. The overlap test swaps the masks so the second lies
 * to the right, cuts the overlap into row bands per word column and scans each band bottom-up,
 * using AVX2 when the processor has it. Combining and drawing clip first, then go pixel by pixel
 * through the inline accessors.
 */
#include "collision/pmask.h"

#include <stdlib.h>
#include <string.h>

#include <allegro.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The AVX2 band scan is compiled only for x86 targets; whether it runs is still decided on each
// overlap test by asking the processor.
#define PMASK_WIDE_SCAN 1
#else
#define PMASK_WIDE_SCAN 0
#endif

// The largest width or height; it fits the int16_t fields and keeps every word index and
// serialized size inside int.
#define PMASK_MAX_SIZE 32767

// Word columns for a width, the width rounded up to a multiple of 32 and divided by 32: w = 32
// gives 1, w = 33 gives 2.
static int column_count(int w)
{
   return ((w - 1) >> 5) + 1;
}

/* Solid bits of the last column: its low ((w - 1) & 31) + 1 bits. */
static uint32_t last_column_bits(int w)
{
   // Example: w = 40 gives (39 & 31) = 7, a shift of 24 and the value 0xFF, pixels 32..39; w = 32
   // shifts by 0 and keeps all 32 bits.
   return 0xFFFFFFFFu >> (31 - ((w - 1) & 31));
}

// Words allocated for the mask; 0 for any empty size, so callers can skip memset and memcpy on a
// null pointer.
static size_t word_count(const PMASK *mask)
{
   if (mask->w <= 0 || mask->h <= 0)
      return 0;
   return (size_t)column_count(mask->w) * (size_t)mask->h;
}

// Only resets the fields; it does not free data, so callers that own the words free them first.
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
   // Emptied first so every early return below leaves the documented empty record.
   empty_pmask(mask);
   if (w < 0 || w > PMASK_MAX_SIZE || h < 0 || h > PMASK_MAX_SIZE)
      return;
   // A zero size keeps its width and height but gets no words, so data stays null and every
   // routine that checks data treats the mask as empty.
   if (w == 0 || h == 0) {
      mask->w = (int16_t)w;
      mask->h = (int16_t)h;
      return;
   }
   // Example: 40 x 10 gives 2 columns of 10 words, 20 words; only the last column's 10 words are
   // cleared below, and the rest wait for a loader or clear_pmask.
   words = (size_t)column_count(w) * (size_t)h;
   mask->data = (uint32_t *)malloc(words * sizeof(uint32_t));
   // On allocation failure w and h are still 0, which is how create_pmask notices it.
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
   // init_pmask leaves 0 x 0 on any failure, so a size that differs from the request marks it; a
   // requested 0 x n or n x 0 matches and is returned with null data.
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
   // An empty copy has no words, so nothing is copied and the zero-size mask is still returned.
   if (copy && word_count(copy))
      memcpy(copy->data, source->data, word_count(copy) * sizeof(uint32_t));
   return copy;
}

void pmask_load_func(PMASK *mask, int x0, int y0, void *surface, int transparent,
                     int (*get_pixel)(void *surface, int x, int y))
{
   int columns, c, y, b;

   // Only masks with words are filled; a zero-size or failed mask is left as it is.
   if (!mask || !mask->data || !get_pixel)
      return;
   columns = column_count(mask->w);
   for (c = 0; c < columns; c++) {
      for (y = 0; y < mask->h; y++) {
         uint32_t word = 0;

         // Bits are built from 31 down to 0, shifting the word left each step, so pixel 32c + b
         // ends in bit b; pixels at x >= w add a 0, keeping the pad bits clear.
         for (b = 31; b >= 0; b--) {
            int x = 32 * c + b;

            word <<= 1;
            // get_pixel is asked only about pixels inside the width, offset by (x0, y0) on the
            // surface.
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
   // A pixel format it cannot read still leaves the mask defined, all transparent, instead of
   // holding whatever the words held.
   if (!pixels || bytes_per_pixel < 1 || bytes_per_pixel > 4) {
      clear_pmask(mask);
      return;
   }
   columns = column_count(mask->w);
   for (c = 0; c < columns; c++) {
      for (y = 0; y < mask->h; y++) {
         // Row y starts y * pitch bytes from pixels; the column loop walks every row again for
         // each word column.
         const unsigned char *row = bytes + (ptrdiff_t)y * pitch;
         uint32_t word = 0;

         for (b = 31; b >= 0; b--) {
            int x = 32 * c + b;

            word <<= 1;
            // memcmp compares the pixel's bytes with the first bytes_per_pixel bytes of value as
            // stored in memory.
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
   // bitmap_mask_color is the transparent colour for the bitmap's colour depth, so pixels of any
   // other value become solid.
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
   // If init_pmask fails, the record is empty with null data and the load below returns without
   // reading.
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
   // Bounds are checked here because the inline reader indexes data without checks.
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
   // __builtin_ctz is undefined for 0, so 0 is answered separately.
   if (!value)
      return -1;
   return __builtin_ctz(value);
}

/* The lowest row i of [first, end) (rows end - 1 down to first) where
   (a[i] >> shift) & b[i] is non-zero, with that AND in *bits; -1 if none. */
static int scan_rows(const uint32_t *a, const uint32_t *b, int first, int end, int shift,
                     uint32_t *bits)
{
   int i;

   // Rows are scanned from end - 1 downward, so when rows 3 and 7 both touch, row 7, the lower one
   // on screen, is returned.
   for (i = end - 1; i >= first; i--) {
      uint32_t w = (a[i] >> shift) & b[i];

      if (w) {
         *bits = w;
         return i;
      }
   }
   return -1;
}

#if PMASK_WIDE_SCAN
/* (a >> shift) & b for the 8 rows from a and b on. */
__attribute__((target("avx2"))) static inline __m256i and_8_rows(const uint32_t *a,
                                                                  const uint32_t *b,
                                                                  __m128i shift)
{
   // _mm256_srl_epi32 shifts each of the eight 32-bit lanes right by the count held in shift, the
   // same amount for every lane; both loads are unaligned.
   return _mm256_and_si256(_mm256_srl_epi32(_mm256_loadu_si256((const __m256i *)a), shift),
                           _mm256_loadu_si256((const __m256i *)b));
}

/* The lowest of the 8 rows from first on whose lane of t is non-zero, or -1. */
__attribute__((target("avx2"))) static inline int lowest_row(__m256i t, int first)
{
   // Lanes equal to zero become all ones, and movemask_ps gathers each lane's top bit into bits
   // 0..7, so inverting and keeping 8 bits leaves one bit per non-zero row.
   __m256i zero_lanes = _mm256_cmpeq_epi32(t, _mm256_setzero_si256());
   unsigned nonzero = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(zero_lanes)) & 0xFF;

   // The highest set bit is the highest lane, which is the lowest row: nonzero = 0x24 has clz 26,
   // giving first + 5.
   return nonzero ? first + 31 - __builtin_clz(nonzero) : -1;
}

/* scan_rows over all n rows, 32 (or, for short bands, 8) rows per test. Blocks go from the
   bottom up; the top block may overlap the one below it, whose rows are known clear. */
__attribute__((target("avx2"))) static int scan_band_avx2(const uint32_t *a, const uint32_t *b,
                                                          int n, int shift, uint32_t *bits)
{
   // The shift count goes into the low bits of a vector register, the form _mm256_srl_epi32 takes.
   const __m128i count = _mm_cvtsi32_si128(shift);
   int i = n, row = -1;

   /* solid sprites usually touch in the bottom row already */
   if (n > 0 && (*bits = (a[n - 1] >> shift) & b[n - 1]) != 0)
      return n - 1;
   // Blocks step down by 32 and are clamped at 0, so n = 40 tests rows 8..39 and then 0..31. Rows
   // 8..31 are already known clear, so the bottom-most hit in a block is the answer, and no load
   // leaves rows [0, n).
   if (n >= 32) {
      while (i > 0 && row < 0) {
         __m256i t0, t1, t2, t3, any;

         i = i > 32 ? i - 32 : 0;
         t0 = and_8_rows(a + i, b + i, count);
         t1 = and_8_rows(a + i + 8, b + i + 8, count);
         t2 = and_8_rows(a + i + 16, b + i + 16, count);
         t3 = and_8_rows(a + i + 24, b + i + 24, count);
         any = _mm256_or_si256(_mm256_or_si256(t0, t1), _mm256_or_si256(t2, t3));
         if (!_mm256_testz_si256(any, any)) {
            // The bottom block t3 is searched first so the lowest row of the 32 wins.
            row = lowest_row(t3, i + 24);
            if (row < 0)
               row = lowest_row(t2, i + 16);
            if (row < 0)
               row = lowest_row(t1, i + 8);
            if (row < 0)
               row = lowest_row(t0, i);
         }
      }
   } else if (n >= 8) {
      // The same with one 8-row block per step: n = 13 tests rows 5..12, then rows 0..7.
      while (i > 0 && row < 0) {
         i = i > 8 ? i - 8 : 0;
         row = lowest_row(and_8_rows(a + i, b + i, count), i);
      }
   } else {
      // Under 8 rows no vector load fits, so rows are tested one by one.
      return scan_rows(a, b, 0, n, shift, bits);
   }
   // The vector path yields only the row, so its AND is computed again for the caller's bit
   // search.
   if (row >= 0)
      *bits = (a[row] >> shift) & b[row];
   return row;
}
#endif

/* The lowest row of a band of n rows with a contact, as scan_rows; wide when the processor
   has AVX2. */
static int scan_band(const uint32_t *a, const uint32_t *b, int n, int shift, uint32_t *bits,
                     int wide)
{
#if PMASK_WIDE_SCAN
   // wide comes from a runtime processor check in overlap, so the AVX2 code is entered only when
   // the processor reports AVX2.
   if (wide)
      return scan_band_avx2(a, b, n, shift, bits);
#endif
   (void)wide;
   return scan_rows(a, b, 0, n, shift, bits);
}

/* The overlap test with mask2 at (dx, dy) in mask1's coordinates. Works on the left mask A
   and the right mask B (dx >= 0 after a swap), walking A's word column c0 + k beside B's
   column k. With a misalignment s, each pair of columns gives two bands: B's pixels
   32k .. 32k + 31 - s against A's column c0 + k shifted right by s, then B's pixels
   32k + 32 - s .. 32k + 31 against A's next column. The contact pixel goes to result moved
   by (x1, y1). */
static int overlap(const PMASK *mask1, const PMASK *mask2, long long dx_in, long long dy_in,
                   int *result, int x1, int y1)
{
   const PMASK *a = mask1, *b = mask2;
   int swapped = 0, dx, dy, a_row, b_row, n, c0, s, a_cols, b_cols, k;
   int row = -1, xb = 0, wide = 0;
   uint32_t bits = 0;

   if (!mask1 || !mask2 || !mask1->data || !mask2->data)
      return 0;
   if (mask1->w <= 0 || mask1->h <= 0 || mask2->w <= 0 || mask2->h <= 0)
      return 0;
   /* rectangles that are apart or only touch share no pixel */
   if (dx_in >= mask1->w || dx_in <= -mask2->w || dy_in >= mask1->h || dy_in <= -mask2->h)
      return 0;
   // The range test above bounds both offsets by the mask sizes, so they fit in int.
   dx = (int)dx_in;
   dy = (int)dy_in;
   // When mask2 lies to the left, the roles swap and both offsets are negated, so A is the left
   // mask and dx >= 0 from here on.
   if (dx < 0) {
      a = mask2;
      b = mask1;
      dx = -dx;
      dy = -dy;
      swapped = 1;
   }
   // a_row and b_row are each mask's first row inside the vertical overlap; with dy = -3, B's row
   // 3 faces A's row 0.
   if (dy >= 0) {
      a_row = dy;
      b_row = 0;
   } else {
      a_row = 0;
      b_row = -dy;
   }
   // n is the height of the overlap, the shorter of the two remaining heights.
   n = a->h - a_row < b->h - b_row ? a->h - a_row : b->h - b_row;
   // B's pixel 0 sits at A's pixel dx, in word column c0 at bit s: dx = 40 gives c0 = 1 and s = 8.
   c0 = dx >> 5;
   s = dx & 31;
   a_cols = column_count(a->w);
   b_cols = column_count(b->w);
#if PMASK_WIDE_SCAN
   // Asked once per test; scan_band picks the vector or the scalar scan from it.
   wide = __builtin_cpu_supports("avx2");
#endif

// Both macros point at the first overlapping row, so index i in either band is the same screen
// row.
#define A_COLUMN(c) (a->data + (size_t)(c) * a->h + a_row)
#define B_COLUMN(k) (b->data + (size_t)(k) * b->h + b_row)
   if (s == 0) {
      // With aligned words, B's column k faces A's column c0 + k bit for bit, until either mask
      // runs out of columns.
      for (k = 0; c0 + k < a_cols && k < b_cols; k++) {
         row = scan_band(A_COLUMN(c0 + k), B_COLUMN(k), n, 0, &bits, wide);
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
         // First band: A's bit s + j lines up with B's bit j, so A is shifted right by s and bsf
         // gives B's pixel within column k.
         row = scan_band(A_COLUMN(c0 + k), B_COLUMN(k), n, s, &bits, wide);
         if (row >= 0) {
            xb = 32 * k + bsf(bits);
            break;
         }
         // The second band needs A's next column and B's pixels from 32k + 32 - s on; with s = 8
         // those are B's bits 24..31.
         if (c0 + k + 1 >= a_cols || 32 * k + 32 - s >= b->w)
            break;
         // The roles flip for the second band: B is shifted right by 32 - s so its bit 32 - s + j
         // meets A's bit j, and the found bit is counted from 32k + 32 - s.
         row = scan_band(B_COLUMN(k), A_COLUMN(c0 + k + 1), n, 32 - s, &bits, wide);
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
      // After a swap B is mask1, so its pixel is already in mask1's space; otherwise the offset
      // moves it there. x1 and y1 then carry it into the common space.
      if (swapped) {
         result[0] = (int)((long long)x1 + xb);
         result[1] = (int)((long long)y1 + b_row + row);
      } else {
         result[0] = (int)((long long)x1 + dx + xb);
         result[1] = (int)((long long)y1 + dy + b_row + row);
      }
   }
   return 1;
}

int _check_pmask_collision(const PMASK *mask1, const PMASK *mask2, int dx, int dy)
{
   return overlap(mask1, mask2, dx, dy, NULL, 0, 0);
}

int _check_pmask_collision_position(const PMASK *mask1, const PMASK *mask2, int dx, int dy,
                                    int *result)
{
   return overlap(mask1, mask2, dx, dy, result, 0, 0);
}

int check_pmask_collision(const PMASK *mask1, const PMASK *mask2, int x1, int y1, int x2,
                          int y2)
{
   // The difference is taken in long long so distant coordinates cannot overflow; overlap then
   // rejects them with its size test.
   return overlap(mask1, mask2, (long long)x2 - x1, (long long)y2 - y1, NULL, 0, 0);
}

int check_pmask_collision_position(const PMASK *mask1, const PMASK *mask2, int x1, int y1,
                                   int x2, int y2, int *result)
{
   // x1 and y1 move the contact pixel from mask1's space into the common space.
   return overlap(mask1, mask2, (long long)x2 - x1, (long long)y2 - y1, result, x1, y1);
}

void clear_pmask(PMASK *mask)
{
   if (!mask || !mask->data)
      return;
   // Whole words are zeroed, so the pad bits are cleared as well.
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
   // last is the index where the final word column begins; every word before it holds 32 pixels
   // inside the width.
   last = all - (size_t)mask->h;
   memset(mask->data, 0xFF, last * sizeof(uint32_t));
   // The final column gets only the width's bits: w = 40 puts 0xFF in each of its words, keeping
   // the pad bits 0.
   for (size_t i = last; i < all; i++)
      mask->data[i] = last_column_bits(mask->w);
}

void pmask_operation_not(PMASK *mask)
{
   size_t all, last, i;

   if (!mask || !mask->data)
      return;
   all = word_count(mask);
   last = all - (size_t)mask->h;
   for (i = 0; i < last; i++)
      mask->data[i] = ~mask->data[i];
   // Inverting the last column would set its pad bits, so the result is cut back to the width.
   for (; i < all; i++)
      mask->data[i] = ~mask->data[i] & last_column_bits(mask->w);
}

/* entry i: the number of 1 bits in i */
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
// Each macro level covers two more bits: every wider level repeats the narrower one four times
// with 0, 1, 1 and 2 added for its two new high bits, giving 256 entries.
static const unsigned char bit_count_table[256] = {B6(0), B6(1), B6(1), B6(2)};
#undef B2
#undef B4
#undef B6

int pmask_count_solid_pixels(const PMASK *mask)
{
   size_t all, i;
   int count = 0;

   if (!mask || !mask->data)
      return 0;
   all = word_count(mask);
   for (i = 0; i < all; i++) {
      uint32_t word = mask->data[i];

      /* pad bits are 0, so whole words can be counted */
      while (word) {
         // Each word is counted a byte at a time, stopping once its remaining bits are 0; the
         // total fits int because 32767 * 32767 is below 2^31.
         count += bit_count_table[word & 0xFF];
         word >>= 8;
      }
   }
   return count;
}

enum { COMBINE_OR, COMBINE_ANDNOT };

static void combine(PMASK *destination, const PMASK *source, int x, int y, int op)
{
   PMASK *copy = NULL;
   long long x_end, y_end;
   int x_start, y_start, i, j;

   if (!destination || !source || !destination->data || !source->data)
      return;
   // The overlap in destination pixels is [x_start, x_end) by [y_start, y_end), with the ends in
   // long long so x + source->w cannot overflow. Example: a 30-wide source at x = -10 on a
   // 100-wide destination gives i = 0..19, reading source columns 10..29.
   x_start = x > 0 ? x : 0;
   y_start = y > 0 ? y : 0;
   x_end = (long long)x + source->w < destination->w ? (long long)x + source->w : destination->w;
   y_end = (long long)y + source->h < destination->h ? (long long)y + source->h : destination->h;
   if (x_start >= x_end || y_start >= y_end)
      return;
   /* a mask combined with itself must read its pixels as they were before the call */
   if (source == destination) {
      // If the copy cannot be made, the whole operation is skipped and the destination stays
      // unchanged.
      copy = create_copy_pmask(source);
      if (!copy)
         return;
      source = copy;
   }
   for (j = y_start; j < (int)y_end; j++)
      for (i = x_start; i < (int)x_end; i++) {
         int d = _get_pmask_pixel(destination, i, j);
         int s = _get_pmask_pixel(source, i - x, j - y);

         // ANDNOT clears a destination pixel where the source pixel is solid and keeps it
         // otherwise.
         _set_pmask_pixel(destination, i, j, op == COMBINE_OR ? (d | s) : (d & !s));
      }
   // copy stays null unless one was made, and destroy_pmask accepts null.
   destroy_pmask(copy);
}

void pmask_operation_or(PMASK *destination, const PMASK *source, int x, int y)
{
   combine(destination, source, x, y, COMBINE_OR);
}

void pmask_operation_andnot(PMASK *destination, const PMASK *source, int x, int y)
{
   combine(destination, source, x, y, COMBINE_ANDNOT);
}

int get_serialized_pmask_size(int w, int h)
{
   if (w < 0 || w > PMASK_MAX_SIZE || h < 0 || h > PMASK_MAX_SIZE)
      return -1;
   // Row bytes are the width rounded up to whole bytes: 10 x 3 gives 2 bytes a row and 4 + 6 = 10
   // bytes in all. The largest size, 4 + 32767 * 4096, fits int.
   return 4 + h * (((w - 1) >> 3) + 1);
}

int serialize_pmask(void *destination, int capacity, const PMASK *mask)
{
   unsigned char *out = (unsigned char *)destination;
   int size, r, columns, c, y, k;

   if (!out || !mask)
      return -1;
   size = get_serialized_pmask_size(mask->w, mask->h);
   // A mask with rows to write but no words is refused, as is a buffer shorter than the full size.
   if (size < 0 || capacity < size || (size > 4 && !mask->data))
      return -1;
   // Width and height are written as 16-bit little-endian values.
   out[0] = (unsigned char)(mask->w & 0xFF);
   out[1] = (unsigned char)(mask->w >> 8);
   out[2] = (unsigned char)(mask->h & 0xFF);
   out[3] = (unsigned char)(mask->h >> 8);
   // Byte 4c + k of a row takes bits 8k..8k+7 of column c's word, and bytes from r on are not
   // written, so w = 10 writes only bytes 0 and 1 of column 0. Because the pad bits are 0, the
   // unused bits of each row's last byte are 0.
   r = ((mask->w - 1) >> 3) + 1;
   columns = column_count(mask->w);
   for (c = 0; c < columns; c++)
      for (y = 0; y < mask->h; y++) {
         uint32_t word = *_get_pmask_word(mask, c, y);

         for (k = 0; k < 4 && 4 * c + k < r; k++)
            out[4 + (size_t)y * r + 4 * c + k] = (unsigned char)(word >> (8 * k));
      }
   return size;
}

/* Checks a serialized header against the bytes available: the total size, or -1. */
static int read_pmask_header(const unsigned char *in, int size, int *w, int *h)
{
   long long needed;

   if (!in || size < 4)
      return -1;
   *w = in[0] | in[1] << 8;
   *h = in[2] | in[3] << 8;
   // The two header bytes allow values up to 65535; larger sizes are refused before any
   // allocation.
   if (*w > PMASK_MAX_SIZE || *h > PMASK_MAX_SIZE)
      return -1;
   // needed is computed in long long; any bytes after it are left alone, and the return is needed,
   // not size.
   needed = 4 + (long long)*h * (((*w - 1) >> 3) + 1);
   if (size < needed)
      return -1;
   return (int)needed;
}

/* Fills a mask of the header's size from the rows that follow the header. */
static void read_pmask_words(PMASK *mask, const unsigned char *in)
{
   int r = ((mask->w - 1) >> 3) + 1, columns = column_count(mask->w), c, y, k;

   for (c = 0; c < columns; c++)
      for (y = 0; y < mask->h; y++) {
         const unsigned char *row = in + 4 + (size_t)y * r;
         uint32_t word = 0;

         // Bytes are taken from 3 down to 0, shifting left each time, so byte 4c + k becomes bits
         // 8k..8k+7; positions past r contribute 0.
         for (k = 3; k >= 0; k--) {
            word <<= 8;
            if (4 * c + k < r)
               word |= row[4 * c + k];
         }
         /* a crafted string may have bits past the width: they would be contacts outside
            the mask, so they are dropped */
         if (c == columns - 1)
            word &= last_column_bits(mask->w);
         *_get_pmask_word(mask, c, y) = word;
      }
}

int init_deserialize_pmask(const void *source, int size, PMASK *mask)
{
   const unsigned char *in = (const unsigned char *)source;
   int w, h, needed;

   if (!mask)
      return -1;
   // Emptied before any check so every -1 leaves the record empty; a failed init_pmask also leaves
   // it empty.
   empty_pmask(mask);
   needed = read_pmask_header(in, size, &w, &h);
   if (needed < 0)
      return -1;
   init_pmask(mask, w, h);
   if (mask->w != w || mask->h != h)
      return -1;
   read_pmask_words(mask, in);
   return needed;
}

PMASK *create_deserialize_pmask(const void *source, int size, int *consumed)
{
   const unsigned char *in = (const unsigned char *)source;
   PMASK *mask;
   int w, h, needed;

   // Set to -1 first so every failing return reports it.
   if (consumed)
      *consumed = -1;
   needed = read_pmask_header(in, size, &w, &h);
   if (needed < 0)
      return NULL;
   mask = create_pmask(w, h);
   if (!mask)
      return NULL;
   read_pmask_words(mask, in);
   if (consumed)
      *consumed = needed;
   return mask;
}

static void write_pixel(uintptr_t address, int depth, int colour)
{
   // 15- and 16-bit pixels are both two bytes wide; any other depth writes nothing.
   switch (depth) {
   case 8:
      bmp_write8(address, colour);
      break;
   case 15:
   case 16:
      bmp_write16(address, colour);
      break;
   case 24:
      bmp_write24(address, colour);
      break;
   case 32:
      bmp_write32(address, colour);
      break;
   }
}

static int bytes_per_pixel(int depth)
{
   // Rounds up to whole bytes: 15 and 16 give 2, and 24 gives 3.
   return (depth + 7) / 8;
}

void draw_allegro_pmask(const PMASK *mask, BITMAP *bitmap, int x, int y, int colour)
{
   int depth, mx0, my0, bx0, by0, columns, rows, i, j, memory;

   if (!mask || !mask->data || !bitmap || x >= bitmap->w || y >= bitmap->h)
      return;
   /* clip to the bitmap's whole area, skipping the mask's pixels left of or above it */
   if (-(long long)x >= mask->w || -(long long)y >= mask->h)
      return;
   // mx0 and my0 are the first mask pixels on the bitmap, and bx0 and by0 are where they land.
   // Example: x = -5 with a 20-wide mask on a 100-wide bitmap gives mx0 = 5, bx0 = 0 and 15
   // columns.
   mx0 = x < 0 ? -x : 0;
   my0 = y < 0 ? -y : 0;
   bx0 = x < 0 ? 0 : x;
   by0 = y < 0 ? 0 : y;
   columns = mask->w - mx0 < bitmap->w - bx0 ? mask->w - mx0 : bitmap->w - bx0;
   rows = mask->h - my0 < bitmap->h - by0 ? mask->h - my0 : bitmap->h - by0;
   if (columns <= 0 || rows <= 0)
      return;
   depth = bitmap_color_depth(bitmap);
   // 24-bit pixels go through putpixel one by one; the other depths are written through line
   // addresses.
   if (depth == 24) {
      for (j = 0; j < rows; j++)
         for (i = 0; i < columns; i++)
            if (_get_pmask_pixel(mask, mx0 + i, my0 + j))
               putpixel(bitmap, bx0 + i, by0 + j, colour);
      return;
   }
   if (depth != 8 && depth != 15 && depth != 16 && depth != 32)
      return;
   // A memory bitmap's lines are addressed directly; any other bitmap has each line selected with
   // bmp_write_line and released once at the end.
   memory = is_memory_bitmap(bitmap);
   for (j = 0; j < rows; j++) {
      uintptr_t line = memory ? (uintptr_t)bitmap->line[by0 + j] : bmp_write_line(bitmap, by0 + j);

      for (i = 0; i < columns; i++)
         if (_get_pmask_pixel(mask, mx0 + i, my0 + j))
            write_pixel(line + (uintptr_t)(bx0 + i) * bytes_per_pixel(depth), depth, colour);
   }
   if (!memory)
      bmp_unwrite_line(bitmap);
}

void draw_allegro_pmask_stretch(const PMASK *mask, BITMAP *bitmap, int x, int y,
                                int target_w, int target_h, int colour)
{
   long long step, i, j, first_row, first_column, row_end, column_end;
   int depth;

   if (!mask || !mask->data || !bitmap || target_w <= 0 || target_h <= 0)
      return;
   depth = bitmap_color_depth(bitmap);
   if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
      return;
   first_row = y < 0 ? -(long long)y : 0;
   first_column = x < 0 ? -(long long)x : 0;
   // Target rows and columns are clipped to the bitmap: rows before first_row lie above it and
   // rows from row_end on lie below it, and the same holds for columns.
   row_end = (long long)bitmap->h - y < target_h ? (long long)bitmap->h - y : target_h;
   column_end = (long long)bitmap->w - x < target_w ? (long long)bitmap->w - x : target_w;
   if (first_row >= row_end || first_column >= column_end)
      return;
   /* 16.16 fixed point: mask columns per target column */
   step = ((long long)mask->w << 16) / target_w;
   // Example: a 10-wide mask stretched to 40 gives step 16384, a quarter column, so each mask
   // column covers 4 target columns; mask_y scales the row the same way.
   for (i = first_row; i < row_end; i++) {
      int mask_y = (int)(mask->h * i / target_h);
      // Here every bitmap, memory or not and of any depth, is written through bmp_write_line.
      uintptr_t line = bmp_write_line(bitmap, (int)(y + i));
      // position starts first_column steps in, so clipped columns map as if drawing began at x.
      long long position = first_column * step;

      for (j = first_column; j < column_end; j++, position += step)
         if (_get_pmask_pixel(mask, (int)(position >> 16), mask_y))
            write_pixel(line + (uintptr_t)(x + j) * bytes_per_pixel(depth), depth, colour);
   }
   bmp_unwrite_line(bitmap);
}
