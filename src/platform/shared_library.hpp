#pragma once
// Opening a shared library when it is first needed instead of linking it, so
// that it costs a start nothing.
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace dravelo::platform {

// Opens the library `file` (a soname such as "libcurl.so.4") and looks up each
// of `names` in it: their addresses in the same order, or an empty vector when
// the library or one of the names is missing (the reason is written to stderr).
// The library stays open for the life of the process.
std::vector<void*> open_shared_library(const char* file, std::span<const char* const> names);

// A library whose functions are looked up the first time one is asked for.
class LazySharedLibrary {
 public:
  // `names` must outlive the object (a static table).
  LazySharedLibrary(const char* file, std::span<const char* const> names) : file_(file), names_(names) {}

  // The address of `names[i]`; null when the library or any of its names is missing.
  void* function(size_t i) {
    std::call_once(once_, [this] { functions_ = open_shared_library(file_, names_); });
    return i < functions_.size() ? functions_[i] : nullptr;
  }

  // `function(i)` as a pointer to a function of type F.
  template <typename F>
  F* get(size_t i) {
    return reinterpret_cast<F*>(function(i));
  }

  // Calls `names[i]`, taken to be a function of the arguments' types, when the
  // library is open; otherwise answers `otherwise`.
  template <typename R, typename... A>
  R call(size_t i, R otherwise, A... args) {
    auto f = get<R(A...)>(i);
    return f ? f(args...) : otherwise;
  }

  // The same for a function that answers nothing: without the library it does nothing.
  template <typename... A>
  void call_void(size_t i, A... args) {
    if (auto f = get<void(A...)>(i)) f(args...);
  }

  bool loaded() { return function(0) != nullptr; }

 private:
  const char* file_;
  std::span<const char* const> names_;
  std::once_flag once_;
  std::vector<void*> functions_;
};

}  // namespace dravelo::platform
