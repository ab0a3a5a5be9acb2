/* Memory watching for the long runs: the heap in use, from the sanitizer's allocator
   where there is one, and resident memory. A program that calls these also gets a small
   sanitizer quarantine, so that its resident memory settles within a warm-up. */
#ifndef SNOWHOLD_TESTS_MEMORY_WATCH_H
#define SNOWHOLD_TESTS_MEMORY_WATCH_H

#include <stddef.h>

/* Bytes the program has allocated and not freed. */
size_t heap_in_use(void);

/* Resident memory in KiB; -1 if /proc cannot tell. */
long resident_kib(void);

/* Live heap may differ by what Allegro and the C library keep for themselves (a cached
   buffer or two), never by what a level makes: one level is far more. */
const size_t HEAP_SLACK = 64 * 1024;
const long RESIDENT_SLACK_KIB = 4 * 1024;

#endif
