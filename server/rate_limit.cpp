/*
 * Limits submissions per client address with a token bucket per address, kept in a map under one
 * mutex. take_submission refills the bucket for the time gone by, takes one token or works out the
 * wait, and stores it back. Past BUCKETS_KEPT, full buckets are dropped, since a full bucket acts
 * like a new one.
 */
#include "server/rate_limit.h"

#include <mutex>
#include <unordered_map>

#include "support/common.h"

/* Addresses whose buckets are full again are dropped once the map holds this many, so
   that a flood of addresses cannot fill the memory. */
static const size_t BUCKETS_KEPT = 10000;

typedef struct BUCKET {
   double tokens;
   int64_t at_ms; /* when tokens was counted */
} BUCKET;

struct RATE_LIMIT {
   int per_minute;
   std::mutex lock;
   std::unordered_map<std::string, BUCKET> buckets;
};

RATE_LIMIT *create_rate_limit(int per_minute)
{
   RATE_LIMIT *limit = new RATE_LIMIT;
   limit->per_minute = per_minute;
   return limit;
}

void destroy_rate_limit(RATE_LIMIT *limit)
{
   delete limit;
}

static double refilled(const BUCKET &b, int per_minute, int64_t now_ms)
{
   // Example: per_minute 6, 0 tokens, 5000 ms later gives 0.5; the cap keeps an idle address from
   // saving more than a minute's worth.
   const double tokens = b.tokens + (double)(now_ms - b.at_ms) * per_minute / 60000.0;
   return tokens < per_minute ? tokens : per_minute;
}

int take_submission(RATE_LIMIT *limit, const std::string &address, int64_t now_ms, int *retry_seconds)
{
   if (limit->per_minute <= 0)
      return TRUE;
   std::lock_guard<std::mutex> hold(limit->lock);
   if (limit->buckets.size() >= BUCKETS_KEPT) {
      for (auto i = limit->buckets.begin(); i != limit->buckets.end();)
         i = refilled(i->second, limit->per_minute, now_ms) >= limit->per_minute ? limit->buckets.erase(i) : ++i;
   }
   auto found = limit->buckets.find(address);
   BUCKET b = found == limit->buckets.end() ? BUCKET{(double)limit->per_minute, now_ms} : found->second;
   b.tokens = refilled(b, limit->per_minute, now_ms);
   b.at_ms = now_ms;
   int ok = b.tokens >= 1;
   if (ok)
      b.tokens -= 1;
   else
      *retry_seconds = 1 + (int)((1 - b.tokens) * 60.0 / limit->per_minute);
   limit->buckets[address] = b;
   return ok ? TRUE : FALSE;
}
