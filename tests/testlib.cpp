#include "tests/testlib.h"

#include <errno.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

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
