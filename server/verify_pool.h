/* verify_pool: replays verified in worker processes, at most one per worker at a time,
   with a bounded queue of callers waiting for a worker and a processor-time cap per
   replay. The game's state is global, so each worker process plays one replay at a time;
   a worker that dies (the cap, a crash) is replaced. The pool owns its workers. */
#ifndef SNOWHOLD_SERVER_VERIFY_POOL_H
#define SNOWHOLD_SERVER_VERIFY_POOL_H

#include <stddef.h>

#include <string>
#include <vector>

#include "game/verify.h"

/* What plays a replay: verify_replay in the program, another in the tests. */
typedef int (*VERIFY_FUNCTION)(const void *data, size_t size, VERIFY_REPORT *report);

typedef struct VERIFY_POOL_CONFIG {
   int workers;        /* worker processes, 1 or more */
   int queue_max;      /* callers that may wait for a worker; more are turned away */
   int cpu_seconds;    /* processor time one replay may take, 1 or more */
   std::vector<std::string> worker_command; /* a program that runs serve_verify_worker on
                                               its standard input and output; empty: the
                                               workers are forks that call `verify` */
   VERIFY_FUNCTION verify; /* for forked workers */
} VERIFY_POOL_CONFIG;

typedef struct VERIFY_POOL VERIFY_POOL;

/* Starts the workers. Null with *why. */
VERIFY_POOL *create_verify_pool(const VERIFY_POOL_CONFIG *config, std::string *why);
/* Stops the workers (after the verifications under way) and frees the pool; null is fine. */
void destroy_verify_pool(VERIFY_POOL *pool);

/* How a verification went. */
enum {
   VERIFY_PLAYED, /* *report is the worker's (valid or not) */
   VERIFY_BUSY,   /* every worker busy and the queue full: try later */
   VERIFY_FAILED  /* the worker died on it or overran its cap; *why says which */
};

/* Plays the replay in a worker, waiting for one when all are busy and the queue has room.
   Safe from many threads. */
int run_verification(VERIFY_POOL *pool, const std::string &replay, VERIFY_REPORT *report, std::string *why);

/* Verifications waiting for a worker, and under way, now. */
void verify_pool_load(VERIFY_POOL *pool, int *waiting, int *running);

/* The worker's side: says it is ready (or, when start_failure is not null, that it could
   not start, and why), then reads replays from in_fd and writes reports to out_fd until
   in_fd ends, each replay capped at cpu_seconds of processor time (SIGXCPU then ends the
   worker). out_fd must not be the standard output the verifier may print on. 0 at the
   end of the input, 1 on a broken pipe or a failed start. */
int serve_verify_worker(int in_fd, int out_fd, int cpu_seconds, VERIFY_FUNCTION verify, const char *start_failure);

#endif
