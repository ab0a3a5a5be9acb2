/* What every fuzz target shares: CHECK, which stops the run with the failed condition
   and its line, and the sanitizer setting that stops at undefined behaviour too. Include
   it in the target's one source file. */
#ifndef SNOWHOLD_TESTS_FUZZ_CHECK_H
#define SNOWHOLD_TESTS_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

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

#endif
