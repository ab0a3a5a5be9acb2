/* Fuzzes the BMP check with arbitrary bytes and hands what it accepts to Allegro's BMP
   loader from memory, as the game loads its pictures: that load must succeed, with the
   size the headers give. */
#include <stdint.h>

#include "support/datacheck.h"
#include "tests/fuzz/fuzzlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   start_fuzz_allegro();
   const char *reason = NULL;
   if (!check_bmp_bytes(data, size, &reason)) {
      CHECK(reason && *reason);
      return 0;
   }
   BITMAP *b = load_bitmap_bytes(data, size, &reason);
   CHECK(b);
   const int os2 = data[14] == 12;
   const int w = os2 ? data[18] | data[19] << 8 : (int)(data[18] | data[19] << 8 | data[20] << 16 | (uint32_t)data[21] << 24);
   int h = os2 ? data[20] | data[21] << 8 : (int)(data[22] | data[23] << 8 | data[24] << 16 | (uint32_t)data[25] << 24);
   CHECK(b->w == w && b->h == (h < 0 ? -h : h));
   destroy_bitmap(b);
   return 0;
}
