#include "support/folderlock.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <sys/file.h>

#include "support/common.h"

/* Milliseconds on the system's monotonic clock: the game's own clock is recorded into
   replays and must not be read here. */
static long long monotonic_ms(void)
{
   struct timespec ts;
   clock_gettime(CLOCK_MONOTONIC, &ts);
   return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int lock_folder(FOLDER_LOCK *lock, const std::string &dir, int wait_ms, std::string *why)
{
   lock->fd = -1;
   const std::string path = (dir.empty() ? std::string(".") : dir) + "/.snowhold.lock";
   int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
   if (fd < 0)
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
   if (fd < 0)
      return TRUE;
   const long long deadline = monotonic_ms() + wait_ms;
   while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
         /* a file system without flock: as with no lock file */
         close(fd);
         return TRUE;
      }
      if (monotonic_ms() >= deadline) {
         close(fd);
         *why = "another game kept " + path + " locked for " + std::to_string(wait_ms / 1000) + " s";
         return FALSE;
      }
      const struct timespec pause = {0, 10 * 1000000};
      nanosleep(&pause, NULL);
   }
   lock->fd = fd;
   return TRUE;
}

void unlock_folder(FOLDER_LOCK *lock)
{
   if (lock->fd >= 0)
      close(lock->fd);
   lock->fd = -1;
}
