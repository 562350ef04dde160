#pragma once
// A value or one error text: the result type of every command body and of the
// helpers they call. Errors carry only a human-readable message.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dravelo {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation without a value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e)) {}
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return e_->message; }
  Error take_error() && { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace dravelo

// Propagates the error of an expression yielding a Result/Status.
#define DRAVELO_TRY(expr)                                   \
  do {                                                      \
    auto&& _dravelo_r = (expr);                             \
    if (!_dravelo_r.ok()) return std::move(_dravelo_r).take_error(); \
  } while (0)

#define DRAVELO_CONCAT_INNER(a, b) a##b
#define DRAVELO_CONCAT(a, b) DRAVELO_CONCAT_INNER(a, b)
// Declares `lhs` from the value of a Result, or returns its error.
#define DRAVELO_ASSIGN_OR_RETURN(lhs, expr)                                  \
  auto DRAVELO_CONCAT(_dravelo_r_, __LINE__) = (expr);                       \
  if (!DRAVELO_CONCAT(_dravelo_r_, __LINE__).ok())                           \
    return std::move(DRAVELO_CONCAT(_dravelo_r_, __LINE__)).take_error();    \
  lhs = std::move(DRAVELO_CONCAT(_dravelo_r_, __LINE__)).value()
