/* Helpers shared by the tests and the fuzz targets: Allegro without a display, paths into
   the tree, files, malloc made to fail on demand, a comparison of bitmaps, and
   independent checks of replay data. */
#ifndef SNOWHOLD_TESTS_TESTLIB_H
#define SNOWHOLD_TESTS_TESTLIB_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "game/replay.h"

struct BITMAP; /* Allegro's bitmap */

/* The sanitizer a program is built with: GCC names it in a macro, clang through
   __has_feature. */
#if defined(__SANITIZE_ADDRESS__)
#define TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TESTS_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESTS_UNDER_TSAN 1
#endif
#endif

/* Starts Allegro with no system driver (memory bitmaps only) at 32-bit colour, once. */
void start_headless_allegro(void);

/* A file or folder of the source tree, e.g. source_path("DATA/GFX/ice.bmp"). */
std::string source_path(const std::string &relative);

/* A fresh empty folder under the system's temporary folder. */
std::string make_temp_dir(void);

/* Puts a stub `xmessage` first in PATH that appends its last argument (the text Allegro
   shows) and a line "--" to a log file instead of opening a window; returns the log's path. */
std::string install_xmessage_stub(void);

/* The whole content of a file, or "" when it cannot be read. */
std::string read_file(const std::string &path);

/* Every test program stands in for malloc: after fail_malloc_after(n), n more calls
   succeed and the next one returns null, once; fail_malloc_after(-1) stops that. Under a
   sanitizer, whose allocator a second malloc would break, malloc is left alone and
   can_fail_malloc() is 0, so that a test of allocation failures skips. */
void fail_malloc_after(int successes);
int can_fail_malloc(void);

/* The first pixel in which two 32-bit bitmaps of one size differ, as
   "x,y: aaaaaaaa vs bbbbbbbb" in hex; "" when they agree in every byte. */
std::string first_pixel_difference(BITMAP *a, BITMAP *b);

/* CRC-32 (the zlib polynomial) bit by bit, apart from the table the replay reader uses. */
uint32_t slow_crc(const unsigned char *p, size_t n);

/* 1 when two replay events are of one kind and agree in every field of that kind. */
int same_replay_event(const REPLAY_EVENT *a, const REPLAY_EVENT *b);

#endif
