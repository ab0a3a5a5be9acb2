/* Fuzzes the patch set check with arbitrary bytes. What it accepts is written to a file
   and read by Allegro as the software synthesiser begins to: its patch index through
   pack_fopen("...#default_cfg") line by line, then the whole datafile with every object
   unpacked by load_datafile. */
#include <stdint.h>
#include <string.h>

#include <string>

#include "support/datacheck.h"
#include "tests/fuzz/fuzzlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   start_fuzz_allegro();
   const char *reason = NULL;
   if (!accepted(check_datafile_bytes(data, size, &reason), &reason))
      return 0;
   const std::string path = write_fuzz_file(".dat", data, size);
   PACKFILE *index = pack_fopen((path + "#default_cfg").c_str(), F_READ);
   if (index) {
      char line[1024];
      while (pack_fgets(line, sizeof line, index))
         CHECK(strlen(line) < sizeof line);
      pack_fclose(index);
   }
   DATAFILE *dat = load_datafile(path.c_str());
   CHECK(dat);
   unload_datafile(dat);
   return 0;
}
