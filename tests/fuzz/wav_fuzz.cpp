/* Fuzzes the WAV check with arbitrary bytes and hands what it accepts to Allegro's WAV
   loader from memory: that load must succeed with 1 or 2 channels of 8 or 16 bits and
   at least one sample, every byte of which can be read. */
#include <stdint.h>

#include "support/datacheck.h"
#include "tests/fuzz/fuzzlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   start_fuzz_allegro();
   const char *reason = NULL;
   if (!accepted(check_wav_bytes(data, size, &reason), &reason))
      return 0;
   SAMPLE *s = load_sample_bytes(data, size, &reason);
   CHECK(s);
   CHECK(s->bits == 8 || s->bits == 16);
   CHECK(s->len >= 1 && s->freq >= 1000);
   const size_t bytes = (size_t)s->len * (s->bits / 8) * (s->stereo ? 2 : 1);
   /* every sample byte is read here, where the sanitizer sees the reads */
   static volatile unsigned sink;
   for (size_t i = 0; i < bytes; i++)
      sink = sink + ((const unsigned char *)s->data)[i];
   destroy_sample(s);
   return 0;
}
