#pragma once
// A value behind its own mutex.
#include <mutex>
#include <utility>

namespace dravelo {

template <class T>
struct Guarded {
  mutable std::mutex mu;
  T value{};

  T get() const {
    std::lock_guard<std::mutex> lock(mu);
    return value;
  }
  void set(T v) {
    std::lock_guard<std::mutex> lock(mu);
    value = std::move(v);
  }
};

}  // namespace dravelo
