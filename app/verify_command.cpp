/*
 * Starts the verifier once, then reads and checks each named replay in order, printing its JSON
 * line at once; a file that fails does not stop the loop, it only turns the exit status to 1.
 */
#include "app/verify_command.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "game/replay.h"
#include "game/verify.h"
#include "support/common.h"

/* The name that stands for the standard input. */
static const char STDIN_NAME[] = "-";

/* One file's report: read, then verified; a file that cannot be read is not valid. */
static void verify_file(const char *file, VERIFY_REPORT *report)
{
   unsigned char *data = NULL;
   size_t size = 0;
   char reason[400] = "";
   const int from_stdin = strcmp(file, STDIN_NAME) == 0;
   // The standard input is asked for by passing a null path; on failure the report is reset and
   // carries the read's reason.
   if (!read_replay_bytes(from_stdin ? NULL : file, &data, &size, reason, sizeof reason)) {
      *report = VERIFY_REPORT{};
      report->valid = FALSE;
      report->reason = reason;
      return;
   }
   verify_replay(data, size, report);
   free(data);
}

int run_verify_command(int count, const char *const files[], FILE *out, FILE *err)
{
   std::string why;
   if (!start_verifier(&why)) {
      fprintf(err, "snowhold: cannot verify: %s\n", why.c_str());
      return 1;
   }
   int all_valid = TRUE;
   for (int i = 0; i < count; i++) {
      VERIFY_REPORT report;
      verify_file(files[i], &report);
      fprintf(out, "%s\n", verify_report_json(files[i], &report).c_str());
      // Flushed per file, so each line is out before the next, possibly slow, file is read.
      fflush(out);
      if (!report.valid)
         all_valid = FALSE;
   }
   return all_valid ? 0 : 1;
}
