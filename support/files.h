/* files: a player's file read whole, replaced whole (a temporary file beside it, then a
   rename, so that a crash leaves the old file or the new one, never half of one), and
   set aside under a new name when it cannot be used. Paths are the caller's. */
#ifndef SNOWHOLD_SUPPORT_FILES_H
#define SNOWHOLD_SUPPORT_FILES_H

#include <string>
#include <vector>

/* The file's bytes into *content. TRUE when read; FALSE with *missing 1 when there is no
   such file, FALSE with *missing 0 and the reason in *why when it cannot be read. */
int read_whole_file(const std::string &path, std::string *content, int *missing, std::string *why);

/* The paths (folder/name) of the files in `folder` whose names end in `suffix`, sorted;
   none when the folder cannot be read. */
std::vector<std::string> files_in_folder(const std::string &folder, const char *suffix);

/* Makes the folder `path` lies in, and its missing parents, as a player's folder
   (make_player_dir). TRUE when it exists afterwards; a bare name needs none. */
int make_folder_for(const std::string &path);

/* Makes an empty temporary file in the folder of `path` (named after it) and returns its
   name; "" with the reason in *why when none can be made. */
std::string create_temp_beside(const std::string &path, std::string *why);

/* Writes `content` as the whole file `path`, in place. TRUE, or FALSE with the reason in
   *why. */
int write_whole_file(const std::string &path, const std::string &content, std::string *why);

/* Flushes `temp` to the disk and renames it to `path`. On failure the temporary file is
   removed, `path` is left as it was, and the reason is in *why. TRUE or FALSE. */
int replace_with_temp(const std::string &temp, const std::string &path, std::string *why);

/* Writes `content` as the whole new file `path` through a temporary file. TRUE or FALSE,
   with the reason in *why; on failure `path` is left as it was. */
int write_file_atomically(const std::string &path, const std::string &content, std::string *why);

/* Renames `path` to path.bad, or path.bad.2 up to path.bad.99 when the names before are
   taken, so that no earlier one is overwritten. The new name, or "" when it could not
   be renamed. */
std::string set_file_aside(const std::string &path);

#endif
