#include "support/str.h"

#include <stdio.h>

#include "support/common.h"

int fill_str(char *string, char fill, int length)
{
   if (!string) {
      fprintf(stderr, "fill_str: Param (char *string) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   for (int i = 0; i < length; i++)
      string[i] = fill;
   return TRUE;
}
