/* paths: where the game finds its files and where it keeps the player's own.
   The game's files are looked up in a fixed order (the first found wins): the working
   directory, then the player's folders, then the installed data folder, which lies at a
   fixed place relative to the program itself, so that any install prefix works.
   Paths are returned as strings the caller owns; nothing here is cached. */
#ifndef SNOWHOLD_SUPPORT_PATHS_H
#define SNOWHOLD_SUPPORT_PATHS_H

#include <string>
#include <vector>

/* The running program's own path (from /proc/self/exe); "" when unknown. */
std::string program_path(void);

/* The folder holding the running program; "" when unknown. */
std::string program_dir(void);

/* The installed data folder: the program's folder joined with the relative path from
   the install's program folder to its data folder (e.g. "../share/games/snowhold"),
   with "dir/.." pairs folded away. "" when the program's folder is unknown. */
std::string installed_data_dir(void);

/* $XDG_CONFIG_HOME/snowhold, or ~/.config/snowhold when the variable is unset, empty or
   not an absolute path (as the XDG rules say). "" when no home folder is known. */
std::string player_config_dir(void);

/* $XDG_DATA_HOME/snowhold, or ~/.local/share/snowhold, by the same rules. */
std::string player_data_dir(void);

/* Where config.txt is looked for, in order: ./config.txt, the player's config.txt, the
   installed default. A place that cannot be known is left out. */
std::vector<std::string> config_file_candidates(void);

/* The first candidate that exists; "config.txt" when none does, so that opening it
   fails with the usual message. */
std::string find_config_file(void);

/* "DATA" when the working directory has a DATA folder; else the installed DATA folder
   when it exists; else "DATA". */
std::string find_data_dir(void);

/* A game file by its path under DATA/, e.g. data_file("GFX/ice.bmp"). */
std::string data_file(const char *relative);

/* Where patches.dat is looked for, in order: beside the program, then in the installed
   data folder. */
std::vector<std::string> patches_file_candidates(void);

/* The first candidate that exists; "" when none does. */
std::string find_patches_file(void);

/* Makes a folder and its missing parents with mode 0700, as the XDG rules ask for the
   player's folders. TRUE when the folder exists afterwards, else FALSE. */
int make_player_dir(const std::string &dir);

/* a joined with b by one '/', and "x/.." pairs folded away lexically ("/a/b/../c" is
   "/a/c"); b is returned as it is when it is absolute. */
std::string join_path(const std::string &a, const std::string &b);

/* TRUE when the path names an existing regular file, or an existing folder. */
int is_file(const std::string &path);
int is_dir(const std::string &path);

#endif
