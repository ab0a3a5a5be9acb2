/* http_limits: what keeps one client from holding up the others on the score server: a
   fixed set of threads for connections with a bounded queue before them (past it, new
   connections wait in the kernel's backlog), read and write time-outs, a bound on the
   requests of a kept-alive connection, and a log line per request on standard error. */
#ifndef SNOWHOLD_SERVER_HTTP_LIMITS_H
#define SNOWHOLD_SERVER_HTTP_LIMITS_H

#include <httplib.h>

typedef struct HTTP_LIMITS {
   int threads;         /* connections served at once */
   int queued;          /* accepted connections waiting for a thread */
   int timeout_seconds; /* for each read and each write on a connection, and between the
                           requests of a kept-alive one */
} HTTP_LIMITS;

/* Sets the limits on a server not yet listening. */
void limit_http_server(httplib::Server *http, const HTTP_LIMITS *limits);

/* Logs every request as one line on standard error: time (UTC), client address, method,
   path, status, bytes of the answer. */
void log_http_requests(httplib::Server *http);

#endif
