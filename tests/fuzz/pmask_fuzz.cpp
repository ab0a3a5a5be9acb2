/* Fuzzes both mask readers with arbitrary bytes. Whatever they accept must agree between
   the two, have clear pad bits, count the solid bits of the input, and serialize back to the
   input with only the bits past the width cleared. When the input holds two masks and then
   two offset bytes, the overlap test is checked against a per-pixel loop. */
#include "collision/pmask.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "tests/fuzz/fuzzlib.h"

static int pixel(const PMASK *m, int x, int y)
{
   return x >= 0 && x < m->w && y >= 0 && y < m->h && _get_pmask_pixel(m, x, y);
}

/* The contact pixel pixel by pixel: bands cut at every 32nd column of either mask, left to
   right; rows bottom-up; the leftmost shared pixel of the first row with one. */
static int reference_contact(const PMASK *a, const PMASK *b, int dx, int dy, int point[2])
{
   int left = dx > 0 ? dx : 0, right = a->w < dx + b->w ? a->w : dx + b->w;
   int top = dy > 0 ? dy : 0, bottom = a->h < dy + b->h ? a->h : dy + b->h;

   for (int band = left; band < right;) {
      int end = band + 1;
      while (end < right && end % 32 != 0 && (end - dx) % 32 != 0)
         end++;
      for (int y = bottom - 1; y >= top; y--)
         for (int x = band; x < end; x++)
            if (pixel(a, x, y) && pixel(b, x - dx, y - dy)) {
               point[0] = x;
               point[1] = y;
               return 1;
            }
      band = end;
   }
   return 0;
}

static void check_one_mask(const unsigned char *data, int consumed, const PMASK *m)
{
   int w = data[0] | data[1] << 8, h = data[2] | data[3] << 8;
   int r = w ? ((w - 1) >> 3) + 1 : 0, solid = 0;

   CHECK(m->w == w && m->h == h);
   CHECK(consumed == 4 + h * r);
   for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
         int bit = (data[4 + y * r + (x >> 3)] >> (x & 7)) & 1;
         CHECK(_get_pmask_pixel(m, x, y) == bit);
         solid += bit;
      }
   if (w && h)
      for (int y = 0; y < h; y++)
         CHECK((*_get_pmask_word(m, (w - 1) >> 5, y) >> ((w - 1) & 31) >> 1) == 0);
   CHECK(pmask_count_solid_pixels(m) == solid);

   std::vector<unsigned char> out(consumed);
   CHECK(serialize_pmask(out.data(), consumed, m) == consumed);
   CHECK(serialize_pmask(out.data(), consumed - 1, m) == -1);
   for (int i = 0; i < consumed; i++) {
      unsigned char expected = data[i];
      if (i >= 4 && (i - 4) % r == r - 1 && (w & 7))
         expected &= (unsigned char)((1 << (w & 7)) - 1);
      CHECK(out[i] == expected);
   }

   /* a mask meets itself exactly when it has a solid pixel, first at a solid pixel */
   int point[2] = {-1, -1};
   int hit = _check_pmask_collision_position(m, m, 0, 0, point);
   CHECK(hit == (solid > 0));
   if (hit)
      CHECK(pixel(m, point[0], point[1]));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   int n = size > INT_MAX ? INT_MAX : (int)size;
   PMASK held;
   int consumed = -2;
   int read = init_deserialize_pmask(data, n, &held);
   PMASK *m = create_deserialize_pmask(data, n, &consumed);

   CHECK(read == consumed);
   CHECK((m != NULL) == (read >= 0));
   if (!m) {
      CHECK(held.w == 0 && held.h == 0 && held.data == NULL);
      return 0;
   }
   check_one_mask(data, consumed, m);
   check_one_mask(data, consumed, &held);
   deinit_pmask(&held);

   /* a second mask and two signed offset bytes after the first */
   int second_consumed = -1;
   PMASK *m2 = create_deserialize_pmask(data + consumed, n - consumed, &second_consumed);
   if (m2 && n - consumed - second_consumed >= 2) {
      const uint8_t *tail = data + consumed + second_consumed;
      int dx = (int8_t)tail[0], dy = (int8_t)tail[1];
      int want[2] = {-7, -7}, got[2] = {-7, -7}, back[2] = {-7, -7};
      int hit = reference_contact(m, m2, dx, dy, want);

      CHECK(check_pmask_collision_position(m, m2, 1000, -3, 1000 + dx, dy - 3, got) == hit);
      CHECK(check_pmask_collision_position(m2, m, 1000 + dx, dy - 3, 1000, -3, back) == hit);
      CHECK(_check_pmask_collision(m2, m, -dx, -dy) == hit);
      if (hit) {
         CHECK(got[0] == want[0] + 1000 && got[1] == want[1] - 3);
         CHECK(back[0] == got[0] && back[1] == got[1]);
      } else {
         CHECK(got[0] == -7 && back[1] == -7);
      }
   }
   destroy_pmask(m2);
   destroy_pmask(m);
   return 0;
}
