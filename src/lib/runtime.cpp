#include "lib/runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace dravelo {

namespace {

struct Pools {
  asio::thread_pool requests{16};
  // Asynchronous commands wait here while their child runs on the blocking
  // pool, so a few slow tools must not hold up the rest.
  asio::thread_pool workers{16};
  asio::thread_pool blocking{32};
};

Pools& pools() {
  // Intentionally leaked: pool threads may still be finishing work while
  // static destructors run at exit.
  static Pools* p = new Pools();
  return *p;
}

}  // namespace

namespace runtime {

void post_request(std::function<void()> fn) { asio::post(pools().requests, std::move(fn)); }
void spawn(std::function<void()> fn) { asio::post(pools().workers, std::move(fn)); }
Result<std::string> run_blocking_text(std::function<Result<std::string>()> fn) {
  return run_blocking<std::string>(std::move(fn));
}

}  // namespace runtime

namespace runtime_detail {
void post_blocking(std::function<void()> fn) { asio::post(pools().blocking, std::move(fn)); }
}  // namespace runtime_detail

}  // namespace dravelo
