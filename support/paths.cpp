/*
 * Builds the game's file paths from the program's own location, the XDG variables and the home
 * folder, and checks them with stat. join_path does all the joining and folds '.' and '..'
 * lexically. places_of builds the candidate lists and drops folders that are unknown (empty
 * strings), and first_file picks the first regular file among them. Each call reads
 * /proc/self/exe, the environment and the file system again.
 */
#include "support/paths.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/common.h"

/* Set by the build from the install layout; the default is Debian's games layout. */
#ifndef SNOWHOLD_DATA_FROM_BIN
#define SNOWHOLD_DATA_FROM_BIN "../share/games/snowhold"
#endif

std::string join_path(const std::string &a, const std::string &b)
{
   // b is appended only when it is relative and a is known: a = "/usr/bin" with b = "../share"
   // gives "/usr/bin/../share" before folding.
   std::string whole = (b.empty() || b[0] != '/') && !a.empty() ? a + "/" + b : b;
   const int absolute = !whole.empty() && whole[0] == '/';

   std::vector<std::string> parts;
   size_t start = 0;
   // The loop runs one step past the last '/' so that the final part is read. Empty parts from
   // doubled or trailing slashes are dropped, and so are '.' parts.
   while (start <= whole.size()) {
      size_t end = whole.find('/', start);
      if (end == std::string::npos)
         end = whole.size();
      std::string part = whole.substr(start, end - start);
      if (part == "..") {
         // A '..' removes the part before it unless that part is itself a kept '..'. Leading '..'
         // parts stay in a relative path ("../../x" stays as it is), but at an absolute root they
         // vanish ("/../a" gives "/a").
         if (!parts.empty() && parts.back() != "..")
            parts.pop_back();
         else if (!absolute) /* nothing above the root to fold into */
            parts.push_back(part);
      } else if (!part.empty() && part != ".") {
         parts.push_back(part);
      }
      start = end + 1;
   }

   std::string joined = absolute ? "/" : "";
   for (size_t i = 0; i < parts.size(); i++)
      joined += (i ? "/" : "") + parts[i];
   // A relative path that folds to nothing, such as "a/..", becomes "."; an absolute one is
   // already "/".
   return joined.empty() ? "." : joined;
}

int is_file(const std::string &path)
{
   struct stat st;
   return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? TRUE : FALSE;
}

int is_dir(const std::string &path)
{
   struct stat st;
   return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

std::string program_path(void)
{
   char exe[4096];
   // readlink writes no terminating zero, so one byte is left for it.
   ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);

   /* a link that fills the buffer may have been cut short */
   if (n <= 0 || n >= (ssize_t)sizeof exe - 1)
      return "";
   exe[n] = '\0';
   return exe;
}

std::string program_dir(void)
{
   const std::string path = program_path();
   size_t slash = path.rfind('/');
   // For a program directly under the root, the slash at index 0 is kept, so the result is "/"
   // instead of "".
   return slash == std::string::npos ? "" : path.substr(0, slash ? slash : 1);
}

std::string installed_data_dir(void)
{
   std::string dir = program_dir();
   return dir.empty() ? "" : join_path(dir, SNOWHOLD_DATA_FROM_BIN);
}

static std::string home_dir(void)
{
   const char *home = getenv("HOME");
   // HOME is used only when it is absolute; otherwise the password entry for the real user id is
   // tried.
   if (home && home[0] == '/')
      return home;
   struct passwd *pw = getpwuid(getuid());
   return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : "";
}

/* $variable when it holds an absolute path, else ~/fallback; "" with neither. */
static std::string xdg_base_dir(const char *variable, const char *fallback)
{
   const char *value = getenv(variable);
   if (value && value[0] == '/')
      return value;
   std::string home = home_dir();
   return home.empty() ? "" : join_path(home, fallback);
}

std::string player_config_dir(void)
{
   std::string base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
   return base.empty() ? "" : join_path(base, "snowhold");
}

std::string player_data_dir(void)
{
   std::string base = xdg_base_dir("XDG_DATA_HOME", ".local/share");
   return base.empty() ? "" : join_path(base, "snowhold");
}

/* `name` in each folder that is known ("" is not), in the order given. */
static std::vector<std::string> places_of(const char *name, const std::vector<std::string> &folders)
{
   std::vector<std::string> places;
   for (const std::string &folder : folders)
      if (!folder.empty())
         places.push_back(join_path(folder, name));
   return places;
}

static std::string first_file(const std::vector<std::string> &places, const char *none)
{
   for (const std::string &path : places)
      if (is_file(path))
         return path;
   return none;
}

std::vector<std::string> config_file_candidates(void)
{
   // The bare name is resolved against the working directory and always comes first, even when
   // neither folder is known.
   std::vector<std::string> candidates = {"config.txt"};
   for (const std::string &place : places_of("config.txt", {player_config_dir(), installed_data_dir()}))
      candidates.push_back(place);
   return candidates;
}

std::string find_config_file(void)
{
   return first_file(config_file_candidates(), "config.txt");
}

std::string find_data_dir(void)
{
   if (is_dir("DATA"))
      return "DATA";
   // places_of drops an unknown install folder, so this loop may run zero times.
   for (const std::string &installed : places_of("DATA", {installed_data_dir()}))
      if (is_dir(installed))
         return installed;
   return "DATA";
}

std::string data_file(const char *relative)
{
   // Each call searches again with stat, so calling data_file in a loop repeats the lookup every
   // time.
   return find_data_dir() + "/" + relative;
}

std::vector<std::string> patches_file_candidates(void)
{
   return places_of("patches.dat", {program_dir(), installed_data_dir()});
}

std::string find_patches_file(void)
{
   return first_file(patches_file_candidates(), "");
}

int make_player_dir(const std::string &dir)
{
   if (dir.empty())
      return FALSE;
   if (is_dir(dir))
      return TRUE;
   size_t slash = dir.rfind('/');
   // Parents are made first, by recursion up to the top component. A slash at index 0 ends the
   // recursion, since "/" itself is not created.
   if (slash != std::string::npos && slash > 0 && !make_player_dir(dir.substr(0, slash)))
      return FALSE;
   // EEXIST is accepted because the folder may appear between the is_dir check and mkdir. The
   // final is_dir rejects a name that exists as a non-folder.
   if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return FALSE;
   return is_dir(dir);
}
