/*
 * Byte-string helpers that write into buffers the caller owns, with no bounds checks, and report
 * null pointers on stderr before returning FALSE. Skipw and Skipu share scan_str, which moves an
 * index by a signed step and stops on the first byte that matches, or fails to match, the wanted
 * byte; through is_wanted a space also matches a tab. strup and strlo convert each byte through
 * unsigned char.
 */
#include "support/str.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "support/common.h"

int Strcpy(char *from, char *to, int length)
{
   if (!from) {
      fprintf(stderr, "Strcpy: Param (char *from) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   if (!to) {
      fprintf(stderr, "Strcpy: Param (char *to) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   // Copies by count, not up to a zero byte; a length of 0 or less copies nothing.
   for (int i = 0; i < length; i++)
      to[i] = from[i];
   return TRUE;
}

int Strncpy(char *from, char *to, int start, int end, char skip)
{
   // Compared as a char, so a skip of byte 0xFF keeps every byte, 0xFF bytes included.
   const char keep_all = (char)-1;
   int written = 0;

   if (!from) {
      fprintf(stderr, "Strncpy: Param (char *from) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   if (!to) {
      fprintf(stderr, "Strncpy: Param (char *to) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   // The swap accepts the range in either order: start 5 with end 2 copies from[2..5].
   if (start > end) {
      int swap = start;
      start = end;
      end = swap;
   }
   for (int i = start; i <= end; i++) {
      // written counts only the kept bytes, so the output has no gaps: "a b" over 0..2 with a skip
      // of ' ' writes "ab".
      if (skip == keep_all || from[i] != skip)
         to[written++] = from[i];
   }
   return TRUE;
}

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

/* A blank to look for stands for a tab as well. */
static int is_wanted(char c, char toskip)
{
   return c == toskip || (toskip == ' ' && c == '\t');
}

/* The common scan of Skipw (stop_on_match 0) and Skipu (stop_on_match 1). The terminator's
   position counts as inside; a scan that leaves 0..strlen puts the position back. */
static int scan_str(const char *string, char toskip, int *iterator, int inc, int stop_on_match)
{
   // The length is held as long long, so position can step below 0 or past the end without int
   // overflow.
   const long long length = (long long)strlen(string);
   long long position = *iterator;

   // The terminator's index is inside the range, so a Skipw over trailing blanks stops on the NUL:
   // "ab  " scanned forward from 2 stops at 4.
   while (position >= 0 && position <= length) {
      // is_wanted gives 0 or 1, so comparing it with the flag makes Skipw stop on the first byte
      // that is not toskip and Skipu stop on the first that is.
      if (is_wanted(string[position], toskip) == stop_on_match) {
         *iterator = (int)position;
         return TRUE;
      }
      /* a step of 0 could never leave the byte that keeps the scan going */
      if (inc == 0)
         break;
      position += inc;
   }
   // *iterator is left as it was on failure, so the caller keeps its starting position.
   return FALSE;
}

int Skipw(char *string, char toskip, int *iterator, int inc)
{
   if (!string) {
      fprintf(stderr, "Skipw: Param (char *string) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   if (!iterator) {
      fprintf(stderr, "Skipw: Param (int *iterator) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   return scan_str(string, toskip, iterator, inc, 0);
}

int Skipu(char *string, char toskip, int *iterator, int inc)
{
   if (!string) {
      fprintf(stderr, "Skipu: Param (char *string) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   if (!iterator) {
      fprintf(stderr, "Skipu: Param (int *iterator) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   return scan_str(string, toskip, iterator, inc, 1);
}

int strup(char *string, char *dest)
{
   if (!string) {
      fprintf(stderr, "strup: Param (char *string) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   if (!dest) {
      fprintf(stderr, "strup: Param (char *dest) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   /* through unsigned char: toupper of a negative char is undefined */
   for (size_t i = 0, length = strlen(string); i < length; i++)
      dest[i] = (char)toupper((unsigned char)string[i]);
   return TRUE;
}

int strlo(char *string, char *dest)
{
   if (!string) {
      fprintf(stderr, "strlo: Param (char *string) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   if (!dest) {
      fprintf(stderr, "strlo: Param (char *dest) = NULL at line %d of %s\n", __LINE__, __FILE__);
      return FALSE;
   }
   // Only bytes below strlen are written, so dest gets no terminating zero.
   for (size_t i = 0, length = strlen(string); i < length; i++)
      dest[i] = (char)tolower((unsigned char)string[i]);
   return TRUE;
}
