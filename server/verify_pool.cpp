#include "server/verify_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "game/replay.h"
#include "support/common.h"
#include "support/hires_counter.h"

extern char **environ;

/* A worker answers each replay with a report; before the first it says whether it
   started: WORKER_READY, or WORKER_BROKEN and a line. */
enum { WORKER_READY = 'R', WORKER_BROKEN = 'E' };

typedef struct WORKER {
   pid_t pid; /* 0: none yet, or it died and is made anew by the next taker */
   int to;    /* its standard input */
   int from;  /* its reports */
   int busy;
} WORKER;

struct VERIFY_POOL {
   VERIFY_POOL_CONFIG config;
   std::mutex lock;
   std::condition_variable freed;
   std::vector<WORKER> workers;
   int waiting, running;
};

/* ---- the bytes between the two sides ---------------------------------------------------- */

/* Moves size bytes to or from fd (writing TRUE: to it); deadline_ms < 0 waits for ever,
   else a read stops there. FALSE at the end, an error or the deadline (*timed_out then
   TRUE). */
static int move_all(int fd, char *p, size_t size, int writing, int64_t deadline_ms, int *timed_out)
{
   while (size > 0) {
      if (!writing && deadline_ms >= 0) {
         const int64_t left = deadline_ms - read_monotonic_ms();
         struct pollfd pfd = {fd, POLLIN, 0};
         int ready = left > 0 ? poll(&pfd, 1, (int)left) : 0;
         if (ready < 0 && errno == EINTR)
            continue;
         if (ready == 0) {
            if (timed_out)
               *timed_out = TRUE;
            return FALSE;
         }
      }
      ssize_t n = writing ? write(fd, p, size) : read(fd, p, size);
      if (n < 0 && errno == EINTR)
         continue;
      if (n <= 0)
         return FALSE;
      p += n;
      size -= (size_t)n;
   }
   return TRUE;
}

static int write_all(int fd, const void *data, size_t size)
{
   return move_all(fd, (char *)data, size, TRUE, -1, NULL);
}

static int read_all(int fd, void *data, size_t size, int64_t deadline_ms, int *timed_out)
{
   return move_all(fd, (char *)data, size, FALSE, deadline_ms, timed_out);
}

/* The little-endian number in 8 bytes. */
static uint64_t u64_of(const unsigned char bytes[8])
{
   uint64_t v = 0;
   for (int i = 0; i < 8; i++)
      v |= (uint64_t)bytes[i] << (8 * i);
   return v;
}

static void put_u64(std::string *out, uint64_t v)
{
   for (int i = 0; i < 8; i++)
      *out += (char)(v >> (8 * i));
}

static void put_text(std::string *out, const std::string &s)
{
   put_u64(out, s.size());
   *out += s;
}

static std::string encode_report(const VERIFY_REPORT *r)
{
   std::string body;
   const int64_t numbers[] = {r->valid, r->score, r->level, r->life, r->shots, r->busted, r->jumped, r->steps,
                              r->draw_rate, r->logic_rate, r->cpu_mode};
   for (int64_t n : numbers)
      put_u64(&body, (uint64_t)n);
   uint64_t seconds_bits;
   memcpy(&seconds_bits, &r->game_seconds, 8);
   put_u64(&body, seconds_bits);
   put_text(&body, r->reason);
   put_text(&body, r->game_version);
   put_text(&body, r->sha256);
   std::string framed;
   put_text(&framed, body);
   return framed;
}

/* Reads past *at in the body; FALSE when it runs out. */
static int take_u64(const std::string &body, size_t *at, uint64_t *v)
{
   if (body.size() - *at < 8)
      return FALSE;
   *v = u64_of((const unsigned char *)body.data() + *at);
   *at += 8;
   return TRUE;
}

static int take_text(const std::string &body, size_t *at, std::string *s)
{
   uint64_t n;
   if (!take_u64(body, at, &n) || body.size() - *at < n)
      return FALSE;
   s->assign(body, *at, n);
   *at += n;
   return TRUE;
}

static int decode_report(const std::string &body, VERIFY_REPORT *r)
{
   size_t at = 0;
   uint64_t n[12];
   for (uint64_t &v : n)
      if (!take_u64(body, &at, &v))
         return FALSE;
   r->valid = (int)n[0];
   r->score = (int)n[1];
   r->level = (int)n[2];
   r->life = (int)n[3];
   r->shots = (int)n[4];
   r->busted = (int)n[5];
   r->jumped = (int)n[6];
   r->steps = (int64_t)n[7];
   r->draw_rate = (int)n[8];
   r->logic_rate = (int)n[9];
   r->cpu_mode = (int)n[10];
   memcpy(&r->game_seconds, &n[11], 8);
   return take_text(body, &at, &r->reason) && take_text(body, &at, &r->game_version) &&
          take_text(body, &at, &r->sha256) && at == body.size();
}

/* Reads one frame (its size in 8 bytes, then that many bytes) into *out by deadline_ms,
   as read_all does. FALSE with *out empty when it breaks off or its size is not below
   `limit`. */
static int read_framed(int fd, uint64_t limit, int64_t deadline_ms, std::string *out, int *timed_out)
{
   unsigned char size_bytes[8];
   out->clear();
   if (!read_all(fd, size_bytes, 8, deadline_ms, timed_out))
      return FALSE;
   const uint64_t size = u64_of(size_bytes);
   if (size >= limit)
      return FALSE;
   out->resize(size);
   if (!read_all(fd, &(*out)[0], size, deadline_ms, timed_out)) {
      out->clear();
      return FALSE;
   }
   return TRUE;
}

/* ---- the worker's side ------------------------------------------------------------------ */

/* The processor time used so far, in whole seconds rounded up. */
static rlim_t cpu_seconds_used(void)
{
   struct rusage u;
   getrusage(RUSAGE_SELF, &u);
   const int64_t usec = (int64_t)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec +
                        u.ru_stime.tv_usec;
   return (rlim_t)((usec + 999999) / 1000000);
}

int serve_verify_worker(int in_fd, int out_fd, int cpu_seconds, VERIFY_FUNCTION verify, const char *start_failure)
{
   signal(SIGXCPU, SIG_DFL);
   signal(SIGPIPE, SIG_DFL);
   const struct rlimit no_core = {0, 0};
   setrlimit(RLIMIT_CORE, &no_core);
   if (start_failure) {
      std::string hello(1, (char)WORKER_BROKEN);
      put_text(&hello, start_failure);
      write_all(out_fd, hello.data(), hello.size());
      return 1;
   }
   const char ready = WORKER_READY;
   if (!write_all(out_fd, &ready, 1))
      return 1;
   for (;;) {
      unsigned char size_bytes[8];
      if (!read_all(in_fd, size_bytes, 8, -1, NULL))
         return 0;
      const uint64_t size = u64_of(size_bytes);
      /* no reader takes a bigger replay, and the server refuses far smaller bodies */
      if (size > REPLAY_FILE_MAX)
         return 1;
      std::string replay(size, '\0');
      if (!read_all(in_fd, &replay[0], size, -1, NULL))
         return 1;
      /* the cap counts from here: the soft limit is what this process used so far plus it */
      struct rlimit cap;
      getrlimit(RLIMIT_CPU, &cap);
      cap.rlim_cur = cpu_seconds_used() + (rlim_t)cpu_seconds;
      if (cap.rlim_max != RLIM_INFINITY && cap.rlim_cur > cap.rlim_max)
         cap.rlim_cur = cap.rlim_max;
      setrlimit(RLIMIT_CPU, &cap);
      VERIFY_REPORT report = VERIFY_REPORT();
      verify(replay.data(), replay.size(), &report);
      const std::string answer = encode_report(&report);
      if (!write_all(out_fd, answer.data(), answer.size()))
         return 1;
   }
}

/* ---- the pool's side -------------------------------------------------------------------- */

/* How a worker process ended, for the reason a replay was not verified. */
static std::string worker_ending(int status, int cpu_seconds)
{
   if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
      return "verification took more than " + std::to_string(cpu_seconds) + " s of processor time";
   if (WIFSIGNALED(status))
      return std::string("the verifier stopped on this replay (") + strsignal(WTERMSIG(status)) + ")";
   return "the verifier stopped on this replay (status " + std::to_string(WEXITSTATUS(status)) + ")";
}

static void forget_worker(WORKER *w, int *status)
{
   close(w->to);
   close(w->from);
   if (w->pid > 0)
      while (waitpid(w->pid, status, 0) < 0 && errno == EINTR) {
      }
   w->pid = 0;
   w->to = w->from = -1;
}

/* Starts a worker into w and waits for its word that it is ready. */
static int start_worker(VERIFY_POOL *pool, WORKER *w, std::string *why)
{
   int job[2], answer[2];
   if (pipe2(job, O_CLOEXEC) != 0)
      return *why = std::string("pipe: ") + strerror(errno), FALSE;
   if (pipe2(answer, O_CLOEXEC) != 0) {
      close(job[0]);
      close(job[1]);
      return *why = std::string("pipe: ") + strerror(errno), FALSE;
   }
   const VERIFY_POOL_CONFIG &c = pool->config;
   pid_t pid = -1;
   if (!c.worker_command.empty()) {
      /* posix_spawn, not fork: the server has threads, and the child only execs */
      std::vector<char *> argv;
      for (const std::string &a : c.worker_command)
         argv.push_back((char *)a.c_str());
      argv.push_back(NULL);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, job[0], 0);
      posix_spawn_file_actions_adddup2(&actions, answer[1], 1);
      int rc = posix_spawn(&pid, argv[0], &actions, NULL, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) {
         *why = c.worker_command[0] + ": " + strerror(rc);
         pid = -1;
      }
   } else {
      pid = fork();
      if (pid == 0) {
         dup2(job[0], 0);
         dup2(answer[1], 3);
         dup2(2, 1);
         /* no other worker's pipe ends stay open here, so each one's end is seen */
         for (int fd = 4; fd < 1024; fd++)
            close(fd);
         _exit(serve_verify_worker(0, 3, c.cpu_seconds, c.verify, NULL));
      }
      if (pid < 0)
         *why = std::string("fork: ") + strerror(errno);
   }
   close(job[0]);
   close(answer[1]);
   w->pid = pid > 0 ? pid : 0;
   w->to = job[1];
   w->from = answer[0];
   if (pid <= 0) {
      forget_worker(w, NULL);
      return FALSE;
   }
   char hello = 0;
   int status = 0;
   if (!read_all(w->from, &hello, 1, read_monotonic_ms() + 60000, NULL) || hello != WORKER_READY) {
      std::string line;
      if (hello == WORKER_BROKEN)
         read_framed(w->from, 4096, read_monotonic_ms() + 1000, &line, NULL);
      kill(w->pid, SIGKILL);
      forget_worker(w, &status);
      *why = line.empty() ? "the verifier did not start: " + worker_ending(status, c.cpu_seconds)
                          : "the verifier did not start: " + line;
      return FALSE;
   }
   return TRUE;
}

VERIFY_POOL *create_verify_pool(const VERIFY_POOL_CONFIG *config, std::string *why)
{
   /* a worker that died must not take the server with it when a job is written to it */
   signal(SIGPIPE, SIG_IGN);
   VERIFY_POOL *pool = new VERIFY_POOL;
   pool->config = *config;
   pool->waiting = pool->running = 0;
   pool->workers.assign(config->workers > 0 ? config->workers : 1, WORKER{0, -1, -1, FALSE});
   for (WORKER &w : pool->workers) {
      if (!start_worker(pool, &w, why)) {
         destroy_verify_pool(pool);
         return NULL;
      }
   }
   return pool;
}

void destroy_verify_pool(VERIFY_POOL *pool)
{
   if (!pool)
      return;
   std::unique_lock<std::mutex> hold(pool->lock);
   pool->freed.wait(hold, [pool] { return pool->running == 0 && pool->waiting == 0; });
   for (WORKER &w : pool->workers) {
      if (w.pid <= 0)
         continue;
      int status;
      close(w.to);
      w.to = -1;
      /* its input ended: it finishes at once; a stuck one is ended */
      const int64_t deadline = read_monotonic_ms() + 5000;
      while (waitpid(w.pid, &status, WNOHANG) == 0 && read_monotonic_ms() < deadline)
         usleep(10000);
      if (kill(w.pid, SIGKILL) == 0)
         waitpid(w.pid, &status, 0);
      w.pid = 0;
      close(w.from);
   }
   hold.unlock();
   delete pool;
}

int run_verification(VERIFY_POOL *pool, const std::string &replay, VERIFY_REPORT *report, std::string *why)
{
   std::unique_lock<std::mutex> hold(pool->lock);
   auto free_worker = [pool]() -> WORKER * {
      for (WORKER &w : pool->workers)
         if (!w.busy)
            return &w;
      return NULL;
   };
   WORKER *w = free_worker();
   if (!w) {
      if (pool->waiting >= pool->config.queue_max)
         return VERIFY_BUSY;
      pool->waiting++;
      pool->freed.wait(hold, [&] { return (w = free_worker()) != NULL; });
      pool->waiting--;
   }
   w->busy = TRUE;
   pool->running++;
   hold.unlock();

   int result = VERIFY_FAILED;
   int timed_out = FALSE;
   if (w->pid > 0 || start_worker(pool, w, why)) {
      std::string job;
      put_text(&job, replay);
      /* the cap is processor time; a worker that sleeps past it on the wall clock is ended
         all the same */
      const int64_t deadline = read_monotonic_ms() + 3000 * (int64_t)pool->config.cpu_seconds + 10000;
      std::string body;
      const int ok = write_all(w->to, job.data(), job.size()) &&
                     read_framed(w->from, 1u << 20, deadline, &body, &timed_out);
      if (ok && decode_report(body, report)) {
         result = VERIFY_PLAYED;
      } else {
         /* dead already (its status tells why), stuck, or garbled: not to be trusted again */
         int status = 0;
         kill(w->pid, SIGKILL);
         forget_worker(w, &status);
         *why = timed_out ? "verification took too long" : worker_ending(status, pool->config.cpu_seconds);
      }
   }

   hold.lock();
   w->busy = FALSE;
   pool->running--;
   pool->freed.notify_all();
   return result;
}

void verify_pool_load(VERIFY_POOL *pool, int *waiting, int *running)
{
   std::lock_guard<std::mutex> hold(pool->lock);
   *waiting = pool->waiting;
   *running = pool->running;
}
