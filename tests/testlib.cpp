#include "tests/testlib.h"

#include <errno.h>
#include <stdlib.h>

#include <allegro.h>

void start_headless_allegro(void)
{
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
