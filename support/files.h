/* files: the one reader and the one writer of every file that comes from or goes to
   outside the program. The reader opens without blocking and takes only a regular file
   of a bounded size; the writer puts a whole new file in place through a temporary file
   beside it (checked write, flush, fsync, close, then a rename), or leaves the old one as
   it was. Paths are the caller's; nothing here keeps a file open between calls. */
#ifndef SNOWHOLD_SUPPORT_FILES_H
#define SNOWHOLD_SUPPORT_FILES_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

/* The largest player's text file (settings.cfg, highscores.txt, config.txt) read. */
#define TEXT_FILE_MAX_BYTES (4L * 1024 * 1024)

/* What read_outside_file found. */
enum {
   FILE_READ,        /* the bytes are in *content */
   FILE_MISSING,     /* no such file (or a folder on the way is missing) */
   FILE_NOT_REGULAR, /* a folder, FIFO, device or socket: never read */
   FILE_TOO_LARGE,   /* more than max_bytes, or it grew past them while read */
   FILE_UNREADABLE   /* open or read failed; the system's errno is in *error */
};

/* Reads the whole regular file at path, of at most max_bytes, into *content: opened with
   O_NONBLOCK (a FIFO never blocks), judged by fstat on the open descriptor, then read no
   further than max_bytes + 1. One of the FILE_ results; *content is empty unless
   FILE_READ. error may be null. */
int read_outside_file(const std::string &path, size_t max_bytes, std::string *content, int *error);

/* Reads what is left of the open descriptor fd (standard input, a pipe) into *content,
   stopping at the block that takes it past max_bytes: FILE_READ, FILE_TOO_LARGE or
   FILE_UNREADABLE, with *content emptied unless FILE_READ. fd stays open. error may be
   null. */
int read_outside_stream(int fd, size_t max_bytes, std::string *content, int *error);

/* What is wrong, for a notice that names the file before it: "is not a regular file",
   "is larger than N bytes", "does not exist", or "cannot be read (reason)". "" for
   FILE_READ. */
std::string describe_read_result(int result, int error, size_t max_bytes);

/* The folder `path` lies in: "." for a bare name, "/" for a name at the root. */
std::string folder_of(const std::string &path);

/* The paths (folder/name) of the files in `folder` whose names end in `suffix`, sorted;
   none when the folder cannot be read. */
std::vector<std::string> files_in_folder(const std::string &folder, const char *suffix);

/* Makes the folder `path` lies in, and its missing parents, as a player's folder
   (make_player_dir). TRUE when it exists afterwards; a bare name needs none. */
int make_folder_for(const std::string &path);

/* A new file being written under a temporary name in the folder of `path`, short enough
   for any name that fits the folder (".snowhold-XXXXXX"). A plain record, so that it may
   live in a record the caller allocates with calloc. */
typedef struct TEMP_FILE {
   char path[4096]; /* the file it becomes */
   char temp[4096]; /* its temporary name; "" when none is open */
   FILE *file;      /* open for writing and reading back; null when none */
   int error;       /* the first errno a write met; 0 while all is well */
} TEMP_FILE;

/* Starts the new file for path. FALSE, with the reason in *why, when path exists and is
   not a regular file (it is never replaced), when the name is too long, or when the
   temporary file cannot be made. */
int open_temp_file(TEMP_FILE *t, const std::string &path, std::string *why);

/* Appends n bytes. FALSE once any write failed; the first failure is kept for
   commit_temp_file to report. */
int write_temp_file(TEMP_FILE *t, const void *bytes, size_t n);

/* Checks every write, flushes, fsyncs and closes the temporary file, then renames it to
   path: over the old file when `replace` is TRUE, else only where no file is (a name
   taken meanwhile is never replaced, and *taken is set when that was the failure; may be
   null). On any failure the temporary file is removed, the old file is as it was, and
   *why holds the system's reason. TRUE or FALSE. */
int commit_temp_file(TEMP_FILE *t, int replace, std::string *why, int *taken);

/* Closes and removes the temporary file of a write that is given up. Safe on a record
   that is already committed or discarded. */
void discard_temp_file(TEMP_FILE *t);

/* Writes `content` as the whole new file `path` through a temporary file (all of the
   above). TRUE or FALSE, with the reason in *why; on failure `path` is left as it was
   and no temporary file stays. */
int write_file_atomically(const std::string &path, const std::string &content, std::string *why);

/* Renames from to to only when no file is at `to`: RENAME_NOREPLACE, or link and unlink
   where the file system has no such rename. TRUE, or FALSE with errno (EEXIST when `to`
   is taken). */
int rename_without_replace(const std::string &from, const std::string &to);

/* Renames `path` to path.bad, or path.bad.2 up to path.bad.99 when the names before are
   taken, so that no earlier one is overwritten. The new name, or "" when it could not
   be renamed. */
std::string set_file_aside(const std::string &path);

/* Removes the temporary files of open_temp_file that a killed program left in `dir`,
   once they have not changed for `age_sec` seconds (a running game's are younger). The
   number removed. */
int remove_stale_temp_files(const std::string &dir, long age_sec);

/* The lines of a text read whole, without their '\n'; a last line without one counts, and
   an empty text has none. */
std::vector<std::string> lines_of_text(const std::string &text);

/* Prints a notice about a file to stderr, unless it is the one printed last: a player who
   presses a key again and again hears of a file that cannot be written once. An empty
   notice (the file was written) prints nothing and ends the repeat. */
void report_notice_once(const std::string &notice, std::string *last);

#endif
