/*
 * Reads outside files and writes new ones in their place. A read opens the path without blocking,
 * checks with fstat that it is a regular file within the cap, then collects it through
 * read_outside_stream in 64 KiB blocks. A write keeps its state in a TEMP_FILE. The caller calls
 * open_temp_file, then write_temp_file any number of times, then either commit_temp_file or
 * discard_temp_file. A commit flushes and fsyncs the temporary file, renames it over the target,
 * and fsyncs the folder. set_file_aside and remove_stale_temp_files use the same no-replace rename
 * and the temporary-name pattern.
 */
#include "support/files.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>

#include "support/common.h"
#include "support/paths.h"

/* ---- reading ------------------------------------------------------------------------ */

int read_outside_file(const std::string &path, size_t max_bytes, std::string *content, int *error)
{
   int ignored;
   // A null error points at a local, so every later step can store errno without a check.
   if (!error)
      error = &ignored;
   *error = 0;
   content->clear();
   /* O_NONBLOCK: opening a FIFO with no writer must not wait for one */
   const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
   if (fd < 0) {
      *error = errno;
      // Only a missing file or a missing folder on the way counts as FILE_MISSING; any other open
      // failure is FILE_UNREADABLE with errno kept.
      return errno == ENOENT || errno == ENOTDIR ? FILE_MISSING : FILE_UNREADABLE;
   }
   struct stat st;
   if (fstat(fd, &st) != 0) {
      *error = errno;
      close(fd);
      return FILE_UNREADABLE;
   }
   if (!S_ISREG(st.st_mode)) {
      close(fd);
      return FILE_NOT_REGULAR;
   }
   // The size from fstat is checked before any byte is read, so an oversized file costs no read.
   if ((unsigned long long)st.st_size > max_bytes) {
      close(fd);
      return FILE_TOO_LARGE;
   }
   content->reserve((size_t)st.st_size);
   /* the size is read again as the bytes come: a file that grows meanwhile stops one
      byte past the cap, never at the end of the disk */
   const int read = read_outside_stream(fd, max_bytes, content, error);
   close(fd);
   return read;
}

int read_outside_stream(int fd, size_t max_bytes, std::string *content, int *error)
{
   int ignored;
   if (!error)
      error = &ignored;
   *error = 0;
   content->clear(); /* keeps what the caller reserved */
   char block[65536];
   for (;;) {
      // A read interrupted by a signal is retried; any other failure empties what was gathered.
      const ssize_t n = read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR)
         continue;
      if (n < 0) {
         *error = errno;
         content->clear();
         return FILE_UNREADABLE;
      }
      if (n == 0)
         return FILE_READ;
      // The cap is checked per block: with max_bytes 100 and 90 bytes held, a 20-byte block gives
      // 110 > 100, so the result is FILE_TOO_LARGE even though 10 of those bytes would have fit.
      if (content->size() + (size_t)n > max_bytes) {
         content->clear();
         return FILE_TOO_LARGE;
      }
      content->append(block, (size_t)n);
   }
}

std::string describe_read_result(int result, int error, size_t max_bytes)
{
   switch (result) {
   case FILE_READ:
      return "";
   case FILE_MISSING:
      return "does not exist";
   case FILE_NOT_REGULAR:
      return "is not a regular file";
   case FILE_TOO_LARGE:
      return "is larger than " + std::to_string(max_bytes) + " bytes";
   default:
      return std::string("cannot be read (") + strerror(error) + ")";
   }
}

std::vector<std::string> files_in_folder(const std::string &folder, const char *suffix)
{
   std::vector<std::string> files;
   // With name.size() > n, a name that is only the suffix is not taken.
   const size_t n = strlen(suffix);
   if (DIR *d = opendir(folder.c_str())) {
      while (const dirent *e = readdir(d)) {
         const std::string name = e->d_name;
         if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
            files.push_back(folder + "/" + name);
      }
      closedir(d);
   }
   // Sorting makes the order independent of readdir's.
   std::sort(files.begin(), files.end());
   return files;
}

int make_folder_for(const std::string &path)
{
   const size_t slash = path.rfind('/');
   // A bare name lies in the current folder and "/x" lies in the root, and neither needs making.
   if (slash == std::string::npos || slash == 0)
      return TRUE;
   return make_player_dir(path.substr(0, slash));
}

/* ---- writing ------------------------------------------------------------------------ */

std::string folder_of(const std::string &path)
{
   const size_t slash = path.rfind('/');
   if (slash == std::string::npos)
      return ".";
   return slash == 0 ? "/" : path.substr(0, slash);
}

static const char TEMP_PREFIX[] = ".snowhold-";

int open_temp_file(TEMP_FILE *t, const std::string &path, std::string *why)
{
   t->path[0] = t->temp[0] = '\0';
   t->file = NULL;
   t->error = 0;
   // The temporary file goes in the target's own folder, so the final rename never leaves that
   // folder.
   const std::string temp = folder_of(path) + "/" + TEMP_PREFIX + "XXXXXX";
   // The checks use >=, which keeps room for the terminating '\0' that strcpy copies into the
   // fixed arrays.
   if (path.empty() || path.size() >= sizeof t->path || temp.size() >= sizeof t->temp) {
      *why = strerror(ENAMETOOLONG);
      return FALSE;
   }
   struct stat st;
   // A path that does not exist yet passes, since it becomes a new file.
   if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      *why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
      return FALSE;
   }
   strcpy(t->path, path.c_str());
   strcpy(t->temp, temp.c_str());
   const int fd = mkstemp(t->temp);
   if (fd < 0 || !(t->file = fdopen(fd, "w+b"))) {
      *why = strerror(errno);
      if (fd >= 0) {
         close(fd);
         unlink(t->temp);
      }
      // Clearing temp here means a later discard_temp_file has nothing to unlink.
      t->temp[0] = '\0';
      return FALSE;
   }
   return TRUE;
}

int write_temp_file(TEMP_FILE *t, const void *bytes, size_t n)
{
   if (!t->file || t->error)
      return FALSE;
   if (n > 0 && fwrite(bytes, 1, n, t->file) != n) {
      // fwrite may leave errno at 0, so EIO is kept then and t->error is non-zero once any write
      // fails.
      t->error = errno ? errno : EIO;
      return FALSE;
   }
   return TRUE;
}

void discard_temp_file(TEMP_FILE *t)
{
   if (t->file)
      fclose(t->file);
   t->file = NULL;
   if (t->temp[0])
      unlink(t->temp);
   t->temp[0] = '\0';
}

/* Gives up the write with the system's reason for `error`. */
static int fail_temp_file(TEMP_FILE *t, int error, std::string *why)
{
   *why = strerror(error);
   discard_temp_file(t);
   return FALSE;
}

int rename_without_replace(const std::string &from, const std::string &to)
{
#ifdef SYS_renameat2
   // Flag 1 is RENAME_NOREPLACE. EINVAL (the file system lacks it) and ENOSYS (the kernel lacks
   // the call) fall back to link. Other errors, EEXIST among them, are returned as they are.
   if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
      return TRUE;
   if (errno != EINVAL && errno != ENOSYS)
      return FALSE;
#endif
   /* link fails with EEXIST where a file is: the name is never replaced */
   if (link(from.c_str(), to.c_str()) != 0)
      return FALSE;
   // After the link, both names reach the file, so a failed unlink still leaves `to` in place and
   // TRUE is returned.
   unlink(from.c_str());
   return TRUE;
}

int commit_temp_file(TEMP_FILE *t, int replace, std::string *why, int *taken)
{
   if (taken)
      *taken = FALSE;
   if (!t->file)
      return fail_temp_file(t, EBADF, why);
   if (t->error)
      return fail_temp_file(t, t->error, why);
   // Flushing first brings any buffered write error out here, before fsync.
   if (fflush(t->file) != 0 || ferror(t->file))
      return fail_temp_file(t, errno ? errno : EIO, why);
   // The data must reach the disk before the new name points at them.
   if (fsync(fileno(t->file)) != 0)
      return fail_temp_file(t, errno, why);
   const int closed = fclose(t->file);
   t->file = NULL;
   if (closed != 0)
      return fail_temp_file(t, errno, why);
   /* mkstemp made it 0600; the file it replaces had the usual mode */
   chmod(t->temp, 0644);
   /* what came to stand at path meanwhile is judged as open_temp_file judged it */
   struct stat st;
   if (stat(t->path, &st) == 0 && !S_ISREG(st.st_mode)) {
      *why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
      discard_temp_file(t);
      return FALSE;
   }
   const int moved = replace ? rename(t->temp, t->path) == 0 : rename_without_replace(t->temp, t->path);
   if (!moved) {
      // errno is still the rename's here, so EEXIST marks a name taken meanwhile.
      if (taken)
         *taken = errno == EEXIST ? TRUE : FALSE;
      return fail_temp_file(t, errno, why);
   }
   // The temporary name is gone now, so a later discard must not unlink the committed file.
   t->temp[0] = '\0';
   // The folder is fsynced so the rename itself survives a crash; a failure here is ignored.
   const int dir = open(folder_of(t->path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
   if (dir >= 0) {
      fsync(dir);
      close(dir);
   }
   return TRUE;
}

int write_file_atomically(const std::string &path, const std::string &content, std::string *why)
{
   TEMP_FILE t;
   if (!open_temp_file(&t, path, why))
      return FALSE;
   // The result is not checked because any failure is held in t.error and reported by the commit.
   write_temp_file(&t, content.data(), content.size());
   return commit_temp_file(&t, TRUE, why, NULL);
}

std::string set_file_aside(const std::string &path)
{
   for (int i = 1; i <= 99; i++) {
      // i = 1 gives path.bad and i = 2 gives path.bad.2.
      const std::string name = path + ".bad" + (i == 1 ? "" : "." + std::to_string(i));
      if (rename_without_replace(path, name))
         return name;
      // Only a taken name moves on to the next number; any other failure ends the search.
      if (errno != EEXIST)
         return "";
   }
   return "";
}

/* A temporary name of open_temp_file, or of the writers before it, which put mkstemp's
   six letters and digits after the name of the file they made. */
static int is_temp_name(const char *name)
{
   const size_t n = strlen(name);
   if (n < 7)
      return FALSE;
   // The last six characters must be letters or digits, as mkstemp makes them.
   for (size_t i = n - 6; i < n; i++)
      if (!isalnum((unsigned char)name[i]))
         return FALSE;
   static const char *const made[] = {TEMP_PREFIX, ".replay.", "settings.cfg.", "highscores.txt."};
   for (const char *m : made) {
      const size_t k = strlen(m);
      // The marker must sit right before those six characters. ".snowhold-" must also start the
      // name, as in ".snowhold-ab12CD". The other markers may follow any name, as in
      // "run.replay.ab12CD".
      if (n >= k + 6 && strncmp(name + n - 6 - k, m, k) == 0 && (m != TEMP_PREFIX || n == k + 6))
         return TRUE;
   }
   return FALSE;
}

int remove_stale_temp_files(const std::string &dir, long age_sec)
{
   DIR *d = opendir(dir.c_str());
   if (!d)
      return 0;
   int removed = 0;
   const time_t now = time(NULL);
   while (const struct dirent *e = readdir(d)) {
      if (!is_temp_name(e->d_name))
         continue;
      const std::string path = dir + "/" + e->d_name;
      struct stat st;
      // lstat means a symbolic link is not regular and is never removed, and the age comes from
      // the modification time.
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= age_sec &&
          unlink(path.c_str()) == 0)
         removed++;
   }
   closedir(d);
   return removed;
}

void report_notice_once(const std::string &notice, std::string *last)
{
   // last is updated even when nothing prints, so an empty notice lets the same notice print again
   // later.
   if (!notice.empty() && notice != *last)
      fprintf(stderr, "%s\n", notice.c_str());
   *last = notice;
}

std::vector<std::string> lines_of_text(const std::string &text)
{
   std::vector<std::string> lines;
   size_t start = 0;
   while (start < text.size()) {
      // "a\n\nb" gives "a", "" and "b", while a final '\n' adds no empty line.
      size_t end = text.find('\n', start);
      if (end == std::string::npos)
         end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
   }
   return lines;
}
