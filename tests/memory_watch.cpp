#include "tests/memory_watch.h"

#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include "tests/testlib.h"

#ifdef TESTS_UNDER_ASAN
/* from the sanitizer runtime; GCC installs no header for it */
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);

/* Freed blocks wait in AddressSanitizer's quarantine (256 MiB by default) before they are
   reused; a small one lets resident memory settle within the warm-up and so show growth.
   Defined in the object that heap_in_use comes from, so only a program that watches its
   memory takes it from the test library. */
extern "C" const char *__asan_default_options(void)
{
   return "quarantine_size_mb=16";
}
#endif

size_t heap_in_use(void)
{
#ifdef TESTS_UNDER_ASAN
   return __sanitizer_get_current_allocated_bytes();
#else
   return mallinfo2().uordblks;
#endif
}

long resident_kib(void)
{
   long pages = 0, resident = 0;
   FILE *f = fopen("/proc/self/statm", "r");
   if (!f)
      return -1;
   if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = -1;
   fclose(f);
   return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}
