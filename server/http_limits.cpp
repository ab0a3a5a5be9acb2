#include "server/http_limits.h"

#include <stdio.h>
#include <time.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

/* httplib's own pool queues without bound; this one makes the accepting thread wait when
   its queue is full, so that the connections past it stay in the listen backlog. */
class BoundedQueue : public httplib::TaskQueue {
 public:
   BoundedQueue(int threads, int queued) : max_(queued > 0 ? (size_t)queued : 1)
   {
      for (int i = 0; i < threads; i++)
         threads_.emplace_back([this] { serve(); });
   }
   void enqueue(std::function<void()> fn) override
   {
      std::unique_lock<std::mutex> hold(lock_);
      room_.wait(hold, [this] { return jobs_.size() < max_ || stopping_; });
      jobs_.push_back(std::move(fn));
      work_.notify_one();
   }
   /* the connections accepted before are served to their end first */
   void shutdown() override
   {
      {
         std::lock_guard<std::mutex> hold(lock_);
         stopping_ = true;
      }
      work_.notify_all();
      room_.notify_all();
      for (std::thread &t : threads_)
         t.join();
   }

 private:
   void serve()
   {
      for (;;) {
         std::function<void()> fn;
         {
            std::unique_lock<std::mutex> hold(lock_);
            work_.wait(hold, [this] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty())
               return;
            fn = std::move(jobs_.front());
            jobs_.pop_front();
            room_.notify_one();
         }
         fn();
      }
   }
   size_t max_;
   bool stopping_ = false;
   std::mutex lock_;
   std::condition_variable work_, room_;
   std::deque<std::function<void()>> jobs_;
   std::vector<std::thread> threads_;
};

void limit_http_server(httplib::Server *http, const HTTP_LIMITS *limits)
{
   const int threads = limits->threads, queued = limits->queued;
   http->new_task_queue = [threads, queued] { return new BoundedQueue(threads, queued); };
   http->set_read_timeout(limits->timeout_seconds, 0);
   http->set_write_timeout(limits->timeout_seconds, 0);
   http->set_keep_alive_timeout(limits->timeout_seconds);
   http->set_keep_alive_max_count(100);
}

void log_http_requests(httplib::Server *http)
{
   http->set_logger([](const httplib::Request &req, const httplib::Response &res) {
      const time_t now = time(NULL);
      struct tm utc;
      char stamp[32] = "";
      if (gmtime_r(&now, &utc))
         strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
      /* a path may hold any byte once decoded: no line ends or escapes reach the log */
      std::string path = req.path.substr(0, 200);
      for (char &c : path)
         if ((unsigned char)c < 32 || c == 127)
            c = '?';
      /* one fprintf per line: lines of concurrent requests never interleave */
      fprintf(stderr, "%s %s %s %s %d %zu\n", stamp, req.remote_addr.c_str(), req.method.c_str(), path.c_str(),
              res.status, res.body.size());
   });
}
