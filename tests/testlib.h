/* Helpers shared by the tests: Allegro without a display, and paths into the tree. */
#ifndef SNOWHOLD_TESTS_TESTLIB_H
#define SNOWHOLD_TESTS_TESTLIB_H

#include <string>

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

#endif
