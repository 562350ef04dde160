#pragma once
// The process-wide thread pools: request threads on which the shell delivers
// commands, workers for asynchronous commands, and a blocking pool for child
// processes of long-running tools. Created on first use. Each has a fixed
// set of threads and adds a thread of its own for a job that would otherwise
// wait behind busy ones, so one slow command never holds up the next.
#include <functional>
#include <string>

#include "support/result.hpp"

namespace dravelo {

namespace runtime {

// Runs fn on a request thread (synchronous commands block only that thread).
void post_request(std::function<void()> fn);
// Runs fn on a worker of the asynchronous runtime.
void spawn(std::function<void()> fn);
// Runs fn on the blocking pool and waits for it. An exception escaping fn
// becomes "Background task failed: <detail>".
Result<std::string> run_blocking_text(std::function<Result<std::string>()> fn);

}  // namespace runtime

// Generic form of run_blocking for any result type.
template <class T>
Result<T> run_blocking(std::function<Result<T>()> fn);

namespace runtime_detail {
void post_blocking(std::function<void()> fn);
}

}  // namespace dravelo

#include <exception>
#include <future>

namespace dravelo {

template <class T>
Result<T> run_blocking(std::function<Result<T>()> fn) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  runtime_detail::post_blocking([promise, fn = std::move(fn)]() mutable {
    try {
      promise->set_value(fn());
    } catch (const std::exception& e) {
      promise->set_value(err(std::string("Background task failed: ") + e.what()));
    } catch (...) {
      promise->set_value(err("Background task failed: unknown error"));
    }
  });
  return future.get();
}

}  // namespace dravelo
