/* verify_command: `snowhold --verify FILE...`: each replay read (a file, or the standard
   input for "-") and verified headless, one JSON line a file on the standard output. It
   opens no window, starts no sound and touches none of the player's files. */
#ifndef SNOWHOLD_APP_VERIFY_COMMAND_H
#define SNOWHOLD_APP_VERIFY_COMMAND_H

#include <stdio.h>

/* Verifies files[0..count-1] in order, a line each on out (verify_report_json; a file that
   cannot be read is a line too, not valid). The exit status: 0 when every file proved
   valid, 1 otherwise, also when the verifier cannot start (said on err). */
int run_verify_command(int count, const char *const files[], FILE *out, FILE *err);

#endif
