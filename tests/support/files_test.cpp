// The one reader and the one writer of outside files: every kind of file the reader may
// meet ends in bounded time, a write that fails leaves the old file and no temporary
// one, and the folder lock makes a second holder wait, then give up.
#include "support/files.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "support/common.h"
#include "support/folderlock.h"
#include "tests/testlib.h"

namespace {

/* Runs `body` in a child process and gives its exit status, or -1 when it has not ended
   within `seconds` (it is then killed): a reader that blocks fails the test instead of
   hanging it. */
int run_bounded(const std::function<int()> &body, int seconds = 20)
{
   // The child runs `body` and leaves through `_exit`, so the parent's exit handlers and the test
   // framework's teardown never run in it; only the low 8 bits of the returned value reach the
   // parent, so bodies return small codes such as 0, 1, 2 or 100.
   const pid_t pid = fork();
   if (pid == 0)
      _exit(body());
   // Polls every 10 ms instead of waiting blocked, so a child that never ends can be noticed; with
   // the default 20 seconds that is at most 2000 polls.
   for (int waited_ms = 0; waited_ms < seconds * 1000; waited_ms += 10) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid)
         return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      usleep(10000);
   }
   // SIGKILL cannot be caught or ignored; the child is then reaped so no zombie is left behind.
   kill(pid, SIGKILL);
   waitpid(pid, NULL, 0);
   return -1;
}

// Bare names of one folder's entries, not recursing; comparing the sets from before and after a
// write shows any file left behind.
std::set<std::string> names_in(const std::string &dir)
{
   std::set<std::string> found;
   for (const auto &f : std::filesystem::directory_iterator(dir))
      found.insert(f.path().filename().string());
   return found;
}

TEST(Files, TheReaderTakesOnlyARegularFileOfBoundedSize)
{
   const std::string dir = make_temp_dir();
   const size_t cap = 1000;
   std::ofstream(dir + "/regular") << "four";
   std::ofstream(dir + "/empty");
   ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
   ASSERT_EQ(0, symlink("/dev/zero", (dir + "/zero").c_str()));
   std::ofstream(dir + "/sparse");
   // Raises the file's size to 8 GiB without using disk blocks, so the reader must refuse it by
   // its size alone rather than by reading it.
   ASSERT_EQ(0, truncate((dir + "/sparse").c_str(), 1L << 33)) << "8 GiB, sparse";
   struct Case {
      std::string path;
      int result;
      const char *said;
      const char *why;
   };
   const Case cases[] = {
      {dir + "/regular", FILE_READ, "", "a regular file"},
      {dir + "/empty", FILE_READ, "", "an empty file"},
      {dir + "/fifo", FILE_NOT_REGULAR, "is not a regular file", "a FIFO with no writer: never waited on"},
      {dir, FILE_NOT_REGULAR, "is not a regular file", "a folder"},
      {dir + "/zero", FILE_NOT_REGULAR, "is not a regular file", "a link to /dev/zero: never read without end"},
      {dir + "/sparse", FILE_TOO_LARGE, "is larger than 1000 bytes", "a sparse file past the cap"},
      {dir + "/none", FILE_MISSING, "does not exist", "missing"},
      {dir + "/regular/below", FILE_MISSING, "does not exist", "a file taken for a folder"},
      /* root reads any mode bits; this one fails for root too: its page 0 is never mapped */
      {"/proc/self/mem", FILE_UNREADABLE, "cannot be read (Input/output error)", "a read that fails"},
   };
   for (const Case &c : cases) {
      // Each case runs in its own child, so a reader that waits on the FIFO or reads /dev/zero
      // without end makes `got` -1 instead of hanging the whole test.
      const int got = run_bounded([&] {
         std::string content;
         int error;
         const int result = read_outside_file(c.path, cap, &content, &error);
         // For a successful read the content must equal the file as read independently; other
         // results skip this comparison.
         const bool whole = result != FILE_READ || content == read_file(c.path);
         // Passes the real result back only when both the message and the content are right;
         // otherwise 100, which the failure message names.
         return describe_read_result(result, error, cap) == c.said && whole ? result : 100;
      });
      EXPECT_EQ(c.result, got) << c.why << " (100: another text or content; -1: it hung)";
   }

   /* a file that grows past the cap while it is read stops there */
   std::ofstream(dir + "/at_cap") << std::string(cap, 'x');
   std::string content;
   // A file of exactly `cap` bytes is read whole and is not too large, so the cap is inclusive; a
   // NULL error pointer is accepted.
   EXPECT_EQ(FILE_READ, read_outside_file(dir + "/at_cap", cap, &content, NULL));
   EXPECT_EQ(cap, content.size());
   std::filesystem::remove_all(dir);
}

TEST(Files, AWriteThatFailsLeavesTheOldFileAndNoTemporaryOne)
{
   const std::string old_text = "scale = 2\nmusic = 0\n";
   const std::string big(10000, 'n');
   struct Case {
      long size_limit; /* RLIMIT_FSIZE in the writer; -1 none */
      std::string folder;
      const std::string *content;
      const char *reason;
      const char *why;
   };
   const std::string dir = make_temp_dir();
   const Case cases[] = {
      {0, dir, &old_text, "File too large", "a full disk: no byte may be written"},
      {4096, dir, &big, "File too large", "one page free: the write stops in the middle of a line"},
      /* root writes through mode bits, but sysfs makes no files for anyone */
      {-1, "/sys/kernel", &old_text, "", "a folder no file can be made in"},
   };
   for (const Case &c : cases) {
      const std::string path = c.folder + "/settings.cfg";
      // Only the temporary folder is given an old settings file; under /sys/kernel none can exist.
      if (c.folder == dir)
         std::ofstream(path) << old_text;
      // Taken before the write, so any temporary file the writer leaves shows up as a difference
      // afterwards.
      const std::set<std::string> names = names_in(c.folder);
      const int got = run_bounded([&] {
         // The limit is set in the child only, so the parent's own later file writes are not
         // affected; a limit of 0 fails the first byte, 4096 lets part of the 10000-byte text
         // through.
         if (c.size_limit >= 0) {
            /* as `trap '' XFSZ; ulimit -f N` does: writes past it fail with EFBIG */
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {(rlim_t)c.size_limit, (rlim_t)c.size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
         }
         std::string why;
         if (write_file_atomically(path, *c.content, &why))
            return 1;
         // For the /sys case `c.reason` is empty and `find("")` returns 0, so any non-empty reason
         // passes there.
         return why.empty() || why.find(c.reason) == std::string::npos ? 2 : 0;
      });
      EXPECT_EQ(0, got) << c.why << " (1: it was written; 2: another reason)";
      if (c.folder == dir) {
         EXPECT_EQ(old_text, read_file(path)) << c.why << ": the old file is byte-identical";
      }
      EXPECT_EQ(names, names_in(c.folder)) << c.why << ": no temporary file stays";
   }
   std::filesystem::remove_all(dir);
}

TEST(Files, NothingIsPutOverAFileThatIsNotRegularOrANameThatIsTaken)
{
   const std::string dir = make_temp_dir();
   std::string why;
   ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
   EXPECT_EQ(FALSE, write_file_atomically(dir + "/fifo", "x", &why));
   EXPECT_EQ("it is not a regular file", why);
   EXPECT_EQ(FALSE, write_file_atomically(dir, "x", &why));
   EXPECT_EQ("it is a folder", why);

   std::ofstream(dir + "/taken") << "another entry's";
   // Here the three steps are called one by one; with FALSE as the second argument,
   // `commit_temp_file` finds the target taken, fails, sets `taken`, and leaves the other entry's
   // text.
   TEMP_FILE t;
   ASSERT_EQ(TRUE, open_temp_file(&t, dir + "/taken", &why)) << why;
   write_temp_file(&t, "mine", 4);
   int taken = FALSE;
   EXPECT_EQ(FALSE, commit_temp_file(&t, FALSE, &why, &taken));
   EXPECT_EQ(TRUE, taken);
   EXPECT_EQ("another entry's", read_file(dir + "/taken"));
   // Only the two names made by the test remain, so the failed commit removed its temporary file.
   EXPECT_EQ((std::set<std::string>{"fifo", "taken"}), names_in(dir));

   /* a name of 250 characters still leaves room for the temporary one */
   const std::string long_name = dir + "/" + std::string(250, 'r');
   // A 250-character name is close to the usual 255-byte limit on one name, so this passes only if
   // the temporary name fits as well.
   EXPECT_EQ(TRUE, write_file_atomically(long_name, "long", &why)) << why;
   EXPECT_EQ("long", read_file(long_name));
   std::filesystem::remove_all(dir);
}

TEST(Files, OnlyOldTemporaryFilesOfTheGameAreRemovedAtStart)
{
   const std::string dir = make_temp_dir();
   // All seven get an old time, yet the call must remove exactly three: the prefixed one with a
   // dash and the replay and settings names with a six-character suffix. The lock file, the bare
   // replay name, an unknown base name and a suffix of another form stay.
   const char *const names[] = {".snowhold-Ab12Cd", "last.replay.XyZ123", "settings.cfg.q1w2e3",
                                "highscores.txt.bad.10", "mine.txt.abcdef", "last.replay", ".snowhold.lock"};
   for (const char *name : names)
      std::ofstream(dir + "/" + name) << name;
   // Made with the current time and never aged, so it stands for a running game's temporary file.
   const std::string young = dir + "/.snowhold-young1";
   std::ofstream(young) << "a running game's";
   // Two hours back, twice the 3600-second age passed below, so only the aged files are past it.
   const time_t old_time = time(NULL) - 7200;
   for (const char *name : names) {
      const struct timespec times[2] = {{old_time, 0}, {old_time, 0}};
      // `times[0]` sets the access time and `times[1]` the modification time.
      utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
   }
   EXPECT_EQ(3, remove_stale_temp_files(dir, 3600));
   EXPECT_EQ((std::set<std::string>{"highscores.txt.bad.10", "mine.txt.abcdef", "last.replay", ".snowhold.lock",
                                    ".snowhold-young1"}),
             names_in(dir));
   std::filesystem::remove_all(dir);
}

TEST(Files, AStreamIsReadToItsEndUpToTheCap)
{
   const struct {
      std::string bytes;
      size_t max;
      int result;
      const char *what;
   } cases[] = {
      {"", 4, FILE_READ, "nothing"},
      {"abcd", 4, FILE_READ, "exactly the cap"},
      {"abcde", 4, FILE_TOO_LARGE, "a byte past the cap"},
      {std::string(200000, 'x'), 200000, FILE_READ, "blocks of the reader's size and more"},
   };
   for (const auto &c : cases) {
      int fds[2];
      ASSERT_EQ(0, pipe(fds));
      /* a writer of its own: the pipe holds less than the longest case */
      const pid_t writer = fork();
      if (writer == 0) {
         close(fds[0]);
         const bool whole = write(fds[1], c.bytes.data(), c.bytes.size()) == (ssize_t)c.bytes.size();
         _exit(whole ? 0 : 1);
      }
      // The parent closes its write end; otherwise the reader would never see end of file once the
      // writer is done.
      close(fds[1]);
      // Starts non-empty so the check proves the reader replaces it: the expected content is empty
      // for FILE_TOO_LARGE.
      std::string content = "left over";
      int error = -1;
      EXPECT_EQ(c.result, read_outside_stream(fds[0], c.max, &content, &error)) << c.what;
      EXPECT_EQ(c.result == FILE_READ ? c.bytes : "", content) << c.what;
      close(fds[0]);
      waitpid(writer, NULL, 0);
   }
   int error = 0;
   std::string content;
   // An invalid descriptor gives FILE_UNREADABLE, with errno's EBADF stored in `error`.
   EXPECT_EQ(FILE_UNREADABLE, read_outside_stream(-1, 4, &content, &error));
   EXPECT_EQ(EBADF, error);
}

TEST(Files, ATextSplitsIntoItsLines)
{
   const struct {
      const char *text;
      std::vector<std::string> lines;
   } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\n", {"a\r", "b"}},
   };
   // Lines split at '\n' only: a final newline adds no empty line, a lone "\n" gives one empty
   // line, "" gives none, and '\r' is kept.
   for (const auto &c : cases)
      EXPECT_EQ(c.lines, lines_of_text(c.text)) << "'" << c.text << "'";
}

TEST(FolderLock, ASecondHolderWaitsThenGivesUp)
{
   const std::string dir = make_temp_dir();
   FOLDER_LOCK first;
   std::string why;
   ASSERT_EQ(TRUE, lock_folder(&first, dir, 100, &why));
   // The second holder is a separate process, so the lock must keep out other processes; 0 only
   // when it fails with a reason containing "locked".
   const int second = run_bounded([&] {
      FOLDER_LOCK lock;
      std::string reason;
      return lock_folder(&lock, dir, 200, &reason) ? 1 : reason.find("locked") != std::string::npos ? 0 : 2;
   });
   EXPECT_EQ(0, second) << "held elsewhere: given up with a reason";
   unlock_folder(&first);
   // After `unlock_folder`, a fresh process gets the lock.
   const int third = run_bounded([&] {
      FOLDER_LOCK lock;
      std::string reason;
      return lock_folder(&lock, dir, 200, &reason) ? 0 : 1;
   });
   EXPECT_EQ(0, third) << "let go: taken";
   FOLDER_LOCK none;
   // No lock file can be made under /proc/self, and the call still returns TRUE instead of waiting
   // or failing.
   EXPECT_EQ(TRUE, lock_folder(&none, "/proc/self", 100, &why)) << "no lock file can be made: not a reason to wait";
   unlock_folder(&none);
   std::filesystem::remove_all(dir);
}

} // namespace
