/* snowhold-scores: the world table's server. Started with the command line of
   server_options; its verifying workers are the same program with --verify-worker. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <thread>

#include "game/verify.h"
#include "server/http_limits.h"
#include "server/score_api.h"
#include "server/server_options.h"
#include "support/files.h"
#include "support/paths.h"

/* A worker: the replays come on standard input, the reports go out on what was standard
   output, and standard output itself goes to standard error. */
static int run_worker(const SERVER_OPTIONS *o)
{
   // Keeps the real standard output as the channel for reports, then points standard output at
   // standard error so nothing the verifier prints can mix into the reports.
   const int reports = dup(1);
   if (reports < 0 || dup2(2, 1) < 0) {
      perror("snowhold-scores: worker");
      return 1;
   }
   std::string why;
   // A verifier that fails to start does not end the worker: its reason is handed to
   // serve_verify_worker in place of NULL.
   const int started = start_verifier(&why);
   return serve_verify_worker(0, reports, o->cpu_seconds, verify_replay, started ? NULL : why.c_str());
}

int main(int argc, char **argv)
{
   SERVER_OPTIONS o;
   std::string why;
   // A bad command line exits with 2, later setup failures with 1, and help and version with 0.
   if (!parse_server_options(argc, argv, &o, &why)) {
      fprintf(stderr, "snowhold-scores: %s\n", why.c_str());
      return 2;
   }
   if (o.help) {
      fputs(server_help_text().c_str(), stdout);
      return 0;
   }
   if (o.version) {
      printf("snowhold-scores %s\n", SNOWHOLD_VERSION);
      return 0;
   }
   // Checked before a database is chosen, so a worker never opens or makes one.
   if (o.verify_worker)
      return run_worker(&o);

   std::string database = o.database;
   // With no --database, the table is scores.sqlite in the server's state folder, whose folder is
   // made here when missing.
   if (database.empty()) {
      const std::string dir = server_state_dir();
      if (dir.empty()) {
         fputs("snowhold-scores: no state folder is known (no HOME): give --database\n", stderr);
         return 1;
      }
      database = join_path(dir, "scores.sqlite");
      if (!make_folder_for(database)) {
         fprintf(stderr, "snowhold-scores: cannot make %s\n", dir.c_str());
         return 1;
      }
   }

   /* SIGTERM and SIGINT are taken by one thread with sigwait, so every thread made from
      here on has them blocked */
   sigset_t stop_signals;
   sigemptyset(&stop_signals);
   sigaddset(&stop_signals, SIGTERM);
   sigaddset(&stop_signals, SIGINT);
   pthread_sigmask(SIG_BLOCK, &stop_signals, NULL);
   // A write to a peer that has gone then fails with an error instead of ending the process.
   signal(SIGPIPE, SIG_IGN);

   SCORE_STORE *store = open_score_store(database, &why);
   if (!store) {
      fprintf(stderr, "snowhold-scores: %s\n", why.c_str());
      return 1;
   }
   /* the workers are this program */
   const std::string self = program_path();
   if (self.empty()) {
      fputs("snowhold-scores: /proc/self/exe cannot be read\n", stderr);
      close_score_store(store);
      return 1;
   }
   VERIFY_POOL_CONFIG config;
   config.workers = o.workers;
   config.queue_max = o.queue;
   config.cpu_seconds = o.cpu_seconds;
   // Each worker is this program started again with --verify-worker and the same CPU-seconds
   // limit, which run_worker passes to serve_verify_worker.
   config.worker_command = {self, "--verify-worker", "--cpu-seconds", std::to_string(o.cpu_seconds)};
   config.verify = NULL;
   VERIFY_POOL *pool = create_verify_pool(&config, &why);
   if (!pool) {
      fprintf(stderr, "snowhold-scores: %s\n", why.c_str());
      close_score_store(store);
      return 1;
   }
   RATE_LIMIT *limit = create_rate_limit(o.rate);
   // The last field, 5, is the Retry-After in seconds of a 503 when the verification queue is
   // full.
   SCORE_SERVICE service = {store, pool, limit, 5};

   httplib::Server http;
   // The queue before the connection threads is as long as there are threads.
   const HTTP_LIMITS limits = {o.threads, o.threads, o.timeout_seconds};
   limit_http_server(&http, &limits);
   add_score_routes(&http, &service);
   log_http_requests(&http);

   int status = 0;
   if (!http.bind_to_port(o.host.c_str(), o.port)) {
      fprintf(stderr, "snowhold-scores: cannot listen on %s:%d\n", o.host.c_str(), o.port);
      status = 1;
   } else {
      // When the store's kind begins with 's' the database path is shown, otherwise the text
      // (PostgreSQL).
      fprintf(stderr, "snowhold-scores %s: listening on %s:%d, %s database %s, %d workers\n", SNOWHOLD_VERSION,
              o.host.c_str(), o.port, score_store_kind(store),
              score_store_kind(store)[0] == 's' ? database.c_str() : "(PostgreSQL)", o.workers);
      // The only thread that takes SIGTERM and SIGINT, as the mask was set before any other was
      // made; http.stop() makes listen_after_bind return.
      std::thread stopper([&http, &stop_signals] {
         int sig = 0;
         sigwait(&stop_signals, &sig);
         fprintf(stderr, "snowhold-scores: %s: finishing the requests under way\n", strsignal(sig));
         http.stop();
      });
      stopper.detach();
      if (!http.listen_after_bind()) {
         fputs("snowhold-scores: the listening socket failed\n", stderr);
         status = 1;
      }
   }
   // Freed only after listen_after_bind has returned, as the routes borrow the pool, the limit and
   // the store.
   destroy_verify_pool(pool);
   destroy_rate_limit(limit);
   close_score_store(store);
   if (status == 0)
      fputs("snowhold-scores: stopped\n", stderr);
   return status;
}
