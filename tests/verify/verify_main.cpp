/* The verifier alone, built from the rules' sources at other compiler flags than the
   game's: what tests/verify/same_results.py compares with the game's --verify. */
#include <stdio.h>

#include "app/verify_command.h"

int main(int argc, char **argv)
{
   return run_verify_command(argc - 1, argv + 1, stdout, stderr);
}
