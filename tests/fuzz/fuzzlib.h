/* What the fuzz targets share (include it in a target's one source file): a check that
   aborts where libFuzzer sees it, undefined behaviour that stops the run, the verdict of
   a data file check, Allegro started once without a display, and a file that a target
   rewrites for readers that take a path. */
#ifndef SNOWHOLD_TESTS_FUZZ_FUZZLIB_H
#define SNOWHOLD_TESTS_FUZZ_FUZZLIB_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <allegro.h>

#define CHECK(cond)                                                                          \
   do {                                                                                      \
      if (!(cond)) {                                                                         \
         fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);                  \
         abort();                                                                            \
      }                                                                                      \
   } while (0)

/* undefined behaviour stops the run instead of scrolling past */
extern "C" const char *__ubsan_default_options(void)
{
   return "halt_on_error=1:print_stacktrace=1";
}

/* Whether a check accepted the bytes: 0 after a refusal, which must say why. */
static inline int accepted(int result, const char *const *reason)
{
   if (result)
      return 1;
   CHECK(*reason && **reason);
   return 0;
}

/* Allegro with no system driver and 32-bit colour, as the headless tests run it. */
static inline void start_fuzz_allegro(void)
{
   static int started = 0;
   if (!started) {
      install_allegro(SYSTEM_NONE, &errno, atexit);
      set_color_depth(32);
      started = 1;
   }
}

/* A private file, rewritten with the bytes of each input: under $TMPDIR, else in /dev/shm
   where it exists (a file written to disk for every input would slow the run tenfold),
   else under /tmp. */
static inline const char *write_fuzz_file(const char *suffix, const unsigned char *data, size_t size)
{
   static std::string path;
   if (path.empty()) {
      const char *tmp = getenv("TMPDIR");
      std::string dir = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
      dir += "/snowhold-fuzz-XXXXXX";
      if (!mkdtemp(&dir[0]))
         abort();
      path = dir + "/input" + suffix;
   }
   FILE *f = fopen(path.c_str(), "wb");
   CHECK(f);
   CHECK(size == 0 || fwrite(data, 1, size, f) == size);
   CHECK(fclose(f) == 0);
   return path.c_str();
}

#endif
