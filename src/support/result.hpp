#pragma once
// A value or one error: the result type of every command body and of the
// helpers they call. An error is the text the user sees and, for the callers
// that act on what went wrong, its kind.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dravelo {

// What went wrong, for the callers that decide on it; never shown. Only the
// kinds some caller branches on are here: everything else is Other.
enum class ErrorKind {
  Other,          // nothing a caller acts on
  NotRepository,  // the folder is not inside a Git working tree
  Unmerged,       // unmerged paths stop the operation
  LockHeld,       // another process holds a lock file (Git's index.lock)
  NoUpstream,     // the branch has no upstream to pull from or push to
  Rejected,       // the remote refused a push
  Stalled,        // the remote stopped answering
  NotFound,       // a path, revision or other named thing does not exist
  AlreadyExists,  // something of that name exists already
  NothingToDo,    // nothing to commit or to stash
  Stopped,        // the run was stopped on request (a user's cancel)
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

inline Error err(std::string message, ErrorKind kind = ErrorKind::Other) { return Error{std::move(message), kind}; }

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
  ErrorKind error_kind() const { return std::get<1>(v_).kind; }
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
  ErrorKind error_kind() const { return e_->kind; }
  Error take_error() && { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace dravelo

// Propagates the error of an expression yielding a Result/Status.
#define DRAVELO_TRY(expr)                                            \
  do {                                                               \
    auto&& _dravelo_r = (expr);                                      \
    if (!_dravelo_r.ok()) return std::move(_dravelo_r).take_error(); \
  } while (0)

#define DRAVELO_CONCAT_INNER(a, b) a##b
#define DRAVELO_CONCAT(a, b) DRAVELO_CONCAT_INNER(a, b)
// Declares `lhs` from the value of a Result, or returns its error.
#define DRAVELO_ASSIGN_OR_RETURN(lhs, expr)                               \
  auto DRAVELO_CONCAT(_dravelo_r_, __LINE__) = (expr);                    \
  if (!DRAVELO_CONCAT(_dravelo_r_, __LINE__).ok())                        \
    return std::move(DRAVELO_CONCAT(_dravelo_r_, __LINE__)).take_error(); \
  lhs = std::move(DRAVELO_CONCAT(_dravelo_r_, __LINE__)).value()
