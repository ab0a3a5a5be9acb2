/* score_api: the world table's HTTP interface: submissions verified and stored, the table
   and its entries as JSON, each entry's replay file, and the page at "/". It borrows the
   store, the verification pool and the rate limit from the caller. */
#ifndef SNOWHOLD_SERVER_SCORE_API_H
#define SNOWHOLD_SERVER_SCORE_API_H

#include <stddef.h>

#include <httplib.h>

#include "server/rate_limit.h"
#include "server/score_store.h"
#include "server/verify_pool.h"

enum {
   SCORE_PAGE_ROWS = 100,    /* entries on the page at "/" */
   SCORE_LIST_MAX = 1000     /* the largest limit of a GET of the table */
};

typedef struct SCORE_SERVICE {
   SCORE_STORE *store;
   VERIFY_POOL *pool;
   RATE_LIMIT *limit;        /* submissions per client address */
   int busy_retry_seconds;   /* Retry-After of a 503 when the queue is full */
} SCORE_SERVICE;

/* Adds the routes, the JSON answers of errors, and the body limit to the server. */
void add_score_routes(httplib::Server *http, SCORE_SERVICE *service);

#endif
