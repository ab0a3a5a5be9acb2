/*
 * Implements the helpers shared by the tests: a once-only headless Allegro start, source paths and
 * fresh temporary folders, an xmessage stub that logs instead of showing a window, and whole-file
 * reading. It also provides a malloc that fails on request, a pixel-by-pixel bitmap comparison, a
 * bitwise CRC-32 and a comparison of replay events. The malloc replacement and fail_malloc_after
 * share failing_after, and -1 means never fail.
 */
#include "tests/testlib.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <allegro.h>

void start_headless_allegro(void)
{
   // The static flag makes later calls in the same program do nothing, so Allegro is installed
   // only once.
   static int started = 0;

   if (!started) {
      install_allegro(SYSTEM_NONE, &errno, atexit);
      set_color_depth(32);
      started = 1;
   }
}

std::string source_path(const std::string &relative)
{
   return std::string(SNOWHOLD_SOURCE_DIR) + "/" + relative;
}

std::string make_temp_dir(void)
{
   char name[] = "/tmp/snowhold-test-XXXXXX";

   if (!mkdtemp(name))
      abort();
   return name;
}

std::string install_xmessage_stub(void)
{
   std::string dir = make_temp_dir();
   std::string log = dir + "/xmessage.log";
   std::string stub = dir + "/xmessage";
   std::ofstream(stub) << "#!/bin/sh\n"
                          "for last in \"$@\"; do :; done\n"
                          "printf '%s\\n--\\n' \"$last\" >> '" << log << "'\n";
   chmod(stub.c_str(), 0755);
   const char *path = getenv("PATH");
   // The stub's folder goes first so it is found before any other xmessage. A missing PATH gets a
   // plain default after it.
   setenv("PATH", (dir + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
   return log;
}

std::string read_file(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream content;
   content << in.rdbuf();
   return content.str();
}

static int failing_after = -1;

#if !defined(TESTS_UNDER_ASAN) && !defined(TESTS_UNDER_TSAN)
extern "C" void *__libc_malloc(size_t size);
extern "C" void *malloc(size_t size) noexcept
{
   // Counts down and fails once, at zero. Example: after fail_malloc_after(2), two calls succeed
   // (2 to 1, 1 to 0), the third returns null, and the counter ends at -1.
   if (failing_after >= 0 && failing_after-- == 0)
      return NULL;
   return __libc_malloc(size);
}
#endif

void fail_malloc_after(int successes)
{
   failing_after = successes;
}

int can_fail_malloc(void)
{
#if defined(TESTS_UNDER_ASAN) || defined(TESTS_UNDER_TSAN)
   return 0;
#else
   return 1;
#endif
}

std::string first_pixel_difference(BITMAP *a, BITMAP *b)
{
   for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
         // Reads both bitmaps row by row through line[]. This needs 32-bit pixels and b at least
         // as large as a.
         const uint32_t pa = ((uint32_t *)a->line[y])[x], pb = ((uint32_t *)b->line[y])[x];
         if (pa != pb) {
            char text[80];
            snprintf(text, sizeof text, "%d,%d: %08x vs %08x", x, y, (unsigned)pa, (unsigned)pb);
            return text;
         }
      }
   return "";
}

uint32_t slow_crc(const unsigned char *p, size_t n)
{
   uint32_t crc = 0xFFFFFFFF;
   for (size_t i = 0; i < n; i++)
      for (int bit = 0; bit < 8; bit++) {
         // Feeds each byte lowest bit first. The register is shifted right, and 0xEDB88320 is
         // XORed in when the bit leaving differs from the input bit. The register starts all ones
         // and is inverted at the end.
         const uint32_t in = ((p[i] >> bit) ^ crc) & 1;
         crc = (crc >> 1) ^ (in ? 0xEDB88320 : 0);
      }
   return ~crc;
}

int same_replay_event(const REPLAY_EVENT *a, const REPLAY_EVENT *b)
{
   if (a->kind != b->kind)
      return 0;
   if (a->kind == REPLAY_TIME)
      return a->ticks == b->ticks;
   if (a->kind == REPLAY_CHECK)
      return a->step == b->step && a->state == b->state;
   // Events of any other kind carry no compared fields, so matching kinds is enough.
   if (a->kind != REPLAY_INPUT)
      return 1;
   const INPUT &x = a->input, &y = b->input;
   return x.keys == y.keys && x.mouse_x == y.mouse_x && x.mouse_y == y.mouse_y && x.mouse_b == y.mouse_b &&
          x.quit == y.quit && x.focus_away == y.focus_away;
}
