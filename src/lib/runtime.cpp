#include "lib/runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>

namespace dravelo {

namespace {

// A thread pool that never makes a job wait behind busy threads: a fixed
// set of threads takes jobs while one of them is free; when all are busy, a
// job gets a thread of its own, which ends with the job. A command that
// blocks for long (a FIFO, a hung plug-in, a slow network folder) therefore
// holds only its own thread, never the next request. Past `max_extra` extra
// threads jobs queue on the fixed set, so a flood of stuck work cannot
// exhaust the process's threads.
class ElasticPool {
 public:
  ElasticPool(size_t core, size_t max_extra) : pool_(core), core_(core), max_extra_(max_extra) {}

  void post(std::function<void()> fn) {
    if (core_busy_.fetch_add(1) < core_) {
      asio::post(pool_, [this, fn = std::move(fn)]() mutable {
        Finish done{core_busy_};
        fn();
      });
      return;
    }
    core_busy_.fetch_sub(1);
    if (extra_.fetch_add(1) < max_extra_) {
      try {
        std::thread([this, fn]() mutable {
          Finish done{extra_};
          fn();
        }).detach();
        return;
      } catch (const std::system_error&) {
        // No thread to be had: wait for one of the fixed set instead.
      }
    }
    extra_.fetch_sub(1);
    core_busy_.fetch_add(1);
    asio::post(pool_, [this, fn = std::move(fn)]() mutable {
      Finish done{core_busy_};
      fn();
    });
  }

 private:
  // Counts a job as finished however it ends.
  struct Finish {
    std::atomic<size_t>& count;
    ~Finish() { count.fetch_sub(1); }
  };

  asio::thread_pool pool_;
  const size_t core_;
  const size_t max_extra_;
  // Jobs given to the fixed set (running or queued), and extra threads.
  std::atomic<size_t> core_busy_{0};
  std::atomic<size_t> extra_{0};
};

struct Pools {
  ElasticPool requests{16, 512};
  // Asynchronous commands wait here while their child runs on the blocking
  // pool, so a few slow tools must not hold up the rest.
  ElasticPool workers{16, 512};
  ElasticPool blocking{32, 512};
};

Pools& pools() {
  // Intentionally leaked: pool threads may still be finishing work while
  // static destructors run at exit.
  static Pools* p = new Pools();
  return *p;
}

}  // namespace

namespace runtime {

void post_request(std::function<void()> fn) { pools().requests.post(std::move(fn)); }
void spawn(std::function<void()> fn) { pools().workers.post(std::move(fn)); }
Result<std::string> run_blocking_text(std::function<Result<std::string>()> fn) {
  return run_blocking<std::string>(std::move(fn));
}

}  // namespace runtime

namespace runtime_detail {
void post_blocking(std::function<void()> fn) { pools().blocking.post(std::move(fn)); }
}  // namespace runtime_detail

}  // namespace dravelo
