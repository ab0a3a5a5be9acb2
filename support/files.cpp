#include "support/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/common.h"
#include "support/paths.h"

int read_whole_file(const std::string &path, std::string *content, int *missing, std::string *why)
{
   content->clear();
   *missing = 0;
   FILE *f = fopen(path.c_str(), "rb");
   if (!f) {
      *missing = errno == ENOENT ? 1 : 0;
      *why = strerror(errno);
      return FALSE;
   }
   char block[4096];
   size_t n;
   while ((n = fread(block, 1, sizeof block, f)) > 0)
      content->append(block, n);
   const int failed = ferror(f);
   const int error = errno;
   fclose(f);
   if (failed) {
      *why = strerror(error);
      return FALSE;
   }
   return TRUE;
}

std::vector<std::string> files_in_folder(const std::string &folder, const char *suffix)
{
   std::vector<std::string> files;
   const size_t n = strlen(suffix);
   if (DIR *d = opendir(folder.c_str())) {
      while (const dirent *e = readdir(d)) {
         const std::string name = e->d_name;
         if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
            files.push_back(folder + "/" + name);
      }
      closedir(d);
   }
   std::sort(files.begin(), files.end());
   return files;
}

int make_folder_for(const std::string &path)
{
   const size_t slash = path.rfind('/');
   if (slash == std::string::npos || slash == 0)
      return TRUE;
   return make_player_dir(path.substr(0, slash));
}

std::string create_temp_beside(const std::string &path, std::string *why)
{
   std::string name = path + ".XXXXXX";
   const int fd = mkstemp(&name[0]);
   if (fd < 0) {
      *why = strerror(errno);
      return "";
   }
   close(fd);
   return name;
}

/* The folder part of a path, for the fsync that makes a rename last. */
static std::string folder_of(const std::string &path)
{
   const size_t slash = path.rfind('/');
   if (slash == std::string::npos)
      return ".";
   return slash == 0 ? "/" : path.substr(0, slash);
}

int replace_with_temp(const std::string &temp, const std::string &path, std::string *why)
{
   const int fd = open(temp.c_str(), O_RDWR);
   if (fd < 0 || fsync(fd) != 0) {
      *why = strerror(errno);
      if (fd >= 0)
         close(fd);
      unlink(temp.c_str());
      return FALSE;
   }
   close(fd);
   /* mkstemp made it 0600; the file it replaces had the usual mode */
   chmod(temp.c_str(), 0644);
   if (rename(temp.c_str(), path.c_str()) != 0) {
      *why = strerror(errno);
      unlink(temp.c_str());
      return FALSE;
   }
   const int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY);
   if (dir >= 0) {
      fsync(dir);
      close(dir);
   }
   return TRUE;
}

int write_whole_file(const std::string &path, const std::string &content, std::string *why)
{
   FILE *f = fopen(path.c_str(), "wb");
   if (!f) {
      *why = strerror(errno);
      return FALSE;
   }
   const size_t written = fwrite(content.data(), 1, content.size(), f);
   const int error = errno;
   if (fclose(f) != 0 || written != content.size()) {
      *why = strerror(written != content.size() ? error : errno);
      return FALSE;
   }
   return TRUE;
}

int write_file_atomically(const std::string &path, const std::string &content, std::string *why)
{
   const std::string temp = create_temp_beside(path, why);
   if (temp.empty())
      return FALSE;
   if (!write_whole_file(temp, content, why)) {
      unlink(temp.c_str());
      return FALSE;
   }
   return replace_with_temp(temp, path, why);
}

std::string set_file_aside(const std::string &path)
{
   for (int i = 1; i <= 99; i++) {
      const std::string name = path + ".bad" + (i == 1 ? "" : "." + std::to_string(i));
      struct stat st;
      if (lstat(name.c_str(), &st) == 0)
         continue;
      /* link, then unlink: a name taken meanwhile is never replaced */
      if (link(path.c_str(), name.c_str()) == 0) {
         unlink(path.c_str());
         return name;
      }
      if (errno != EEXIST)
         return "";
   }
   return "";
}
