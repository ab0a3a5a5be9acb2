/* str: byte-string routines of the support library. Strings belong to the caller, who
   guarantees their sizes; no routine writes a terminating zero unless it says so.
   A null string argument is reported on stderr and gives FALSE; otherwise TRUE. */
#ifndef SNOWHOLD_SUPPORT_STR_H
#define SNOWHOLD_SUPPORT_STR_H

/* Copies exactly `length` bytes, zero bytes included, from[0] first. */
int Strcpy(char *from, char *to, int length);

/* Copies from[start..end] (inclusive, swapped when start > end) to to[0..], leaving out
   every byte equal to `skip`; a skip of -1 (0xFF) leaves out nothing. */
int Strncpy(char *from, char *to, int start, int end, char skip);

/* Sets string[0..length-1] to `fill`. */
int fill_str(char *string, char fill, int length);

/* Moves *iterator by inc (1 forward, -1 backward) while string[*iterator] is `toskip`
   (Skipw) or until it is (Skipu); a blank as toskip matches tabs too. TRUE with
   *iterator on the byte that stopped the scan, the terminator's position counting as
   inside the text. A scan that leaves 0..strlen puts the position back and gives FALSE;
   so does an inc of 0 when the byte at the position does not stop the scan. A null
   iterator is reported like a null string. */
int Skipw(char *string, char toskip, int *iterator, int inc);
int Skipu(char *string, char toskip, int *iterator, int inc);

/* dest[i] = toupper / tolower of string[i] for every i below strlen(string). */
int strup(char *string, char *dest);
int strlo(char *string, char *dest);

#endif
