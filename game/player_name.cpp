/*
 * Cleans a raw name byte by byte, mapping non-ASCII to '?' and controls to blanks and folding
 * blanks as it goes, then cuts it, trims the end and falls back to "PLAYER".
 */
#include "game/player_name.h"

#include <string.h>

#include <string>

void clean_player_name(const char *raw, char out[PLAYER_NAME_MAX + 1])
{
   std::string name;
   const unsigned char *p = (const unsigned char *)(raw ? raw : "");

   while (*p) {
      unsigned char c = *p++;
      if (c >= 0x80) {
         /* a lead byte takes its continuation bytes with it: one character, one '?' */
         if (c >= 0xC0)
            while (*p >= 0x80 && *p < 0xC0)
               p++;
         c = '?';
      } else if (c < 32 || c == 127) {
         c = ' ';
      }
      // A blank is dropped when the name is still empty or already ends in one, so leading blanks
      // vanish and runs fold to one.
      if (c == ' ' && (name.empty() || name.back() == ' '))
         continue;
      name += (char)c;
   }
   // Cutting comes before the final trim, so a blank left at the 16th character is still removed.
   if (name.size() > PLAYER_NAME_MAX)
      name.resize(PLAYER_NAME_MAX);
   while (!name.empty() && name.back() == ' ')
      name.pop_back();
   if (name.empty())
      name = "PLAYER";
   // The name is never longer than PLAYER_NAME_MAX, so it fits out with its terminator.
   memcpy(out, name.c_str(), name.size() + 1);
}
