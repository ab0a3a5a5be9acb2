/* Fuzzes the BMP check with arbitrary bytes and hands what it accepts to Allegro's BMP
   loader from memory, as the game loads its pictures: that load must succeed, with the
   size the headers give. A run-length picture of a few bytes may claim 4096 x 4096
   pixels, whose load and conversion take tens of milliseconds and would hold the fuzzer
   to a few hundred inputs a second; pictures of more than 65536 pixels are only checked
   (either side may still be 4096). The unit test loads full-size pictures. */
#include <stdint.h>

#include "support/datacheck.h"
#include "tests/fuzz/fuzzlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   start_fuzz_allegro();
   const char *reason = NULL;
   if (!accepted(check_bmp_bytes(data, size, &reason), &reason))
      return 0;
   /* accepted: both sides are 1..4096, in 16 bits (OS/2) or the low bytes of 32 */
   const int os2 = data[14] == 12;
   const int w = data[18] | data[19] << 8;
   const int h = os2 ? data[20] | data[21] << 8 : data[22] | data[23] << 8;
   if ((long)w * h > 65536)
      return 0;
   BITMAP *b = load_bitmap_bytes(data, size, &reason);
   CHECK(b);
   CHECK(b->w == w && b->h == h);
   destroy_bitmap(b);
   return 0;
}
