/* folderlock: an advisory lock (flock) on a lock file in one of the player's folders,
   held while a game reads, changes and writes a file there, so that two games on one
   account change the file one after the other. The caller holds the record; the lock
   file stays in the folder. */
#ifndef SNOWHOLD_SUPPORT_FOLDERLOCK_H
#define SNOWHOLD_SUPPORT_FOLDERLOCK_H

#include <string>

/* How long a game waits for another to let the lock go before it gives up a save. */
enum { FOLDER_LOCK_WAIT_MS = 2000 };

typedef struct FOLDER_LOCK {
   int fd; /* the lock file, locked; -1 when none is held */
} FOLDER_LOCK;

/* Locks the folder `dir` (its file ".snowhold.lock", made when missing), waiting up to
   wait_ms for another holder. TRUE when locked, and also when no lock file can be opened
   there (a read-only folder: nothing can be written to race with, and the write that
   follows reports its own failure); FALSE, with the reason in *why, when another game
   held it all that time. */
int lock_folder(FOLDER_LOCK *lock, const std::string &dir, int wait_ms, std::string *why);

/* Lets the lock go; safe when none is held. */
void unlock_folder(FOLDER_LOCK *lock);

#endif
