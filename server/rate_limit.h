/* rate_limit: how many submissions each client address may make, as a bucket per address
   that holds `per_minute` and fills again at that rate. The limiter owns its buckets and
   is safe from many threads. */
#ifndef SNOWHOLD_SERVER_RATE_LIMIT_H
#define SNOWHOLD_SERVER_RATE_LIMIT_H

#include <stdint.h>

#include <string>

typedef struct RATE_LIMIT RATE_LIMIT;

/* per_minute 0 lets everything through. */
RATE_LIMIT *create_rate_limit(int per_minute);
void destroy_rate_limit(RATE_LIMIT *limit); /* null is fine */

/* Takes one submission from the address's bucket at now_ms (any steady clock, in ms).
   TRUE when there was one; FALSE with *retry_seconds, when the next one will be there. */
int take_submission(RATE_LIMIT *limit, const std::string &address, int64_t now_ms, int *retry_seconds);

#endif
