#pragma once
// One running instance per user. The first start holds an exclusive lock on a
// file in the user's runtime folder and listens on a Unix socket beside it; a
// later start finds the lock taken, sends its arguments and working folder as
// one JSON line, waits for "ok" and exits. A killed first start leaves its
// socket file behind; the lock dies with it, so the next start removes the
// stale socket and takes over.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/result.hpp"

namespace dravelo {

struct HandOff {
  std::vector<std::string> args;  // the new start's arguments, program path first
  std::string cwd;                // its working folder
};

std::string encode_handoff(const HandOff& h);  // one JSON line, "\n" included
Result<HandOff> decode_handoff(std::string_view line);

// $XDG_RUNTIME_DIR/<app id> when the runtime folder is set and absolute,
// else /tmp/<app id>-<uid>; created private to the user.
Result<std::filesystem::path> instance_folder(std::string_view app_id);

class InstanceLock {
 public:
  struct Outcome {
    std::unique_ptr<InstanceLock> primary;  // set when this process is the running instance
    bool handed_over = false;               // set when the running instance took our start
  };

  // Becomes the running instance, or hands `mine` over to the one that runs.
  // `wait` bounds how long a hand-over may take.
  static Result<Outcome> acquire(const std::filesystem::path& folder, const HandOff& mine,
                                 std::chrono::milliseconds wait = std::chrono::seconds(10));

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Accepts hand-overs on a thread of its own and calls `on_handoff` there
  // for each, after answering the new start.
  void listen(std::function<void(HandOff)> on_handoff);

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  InstanceLock(int lock_fd, int listen_fd, int stop_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), stop_fd_(stop_fd), socket_path_(std::move(socket_path)) {}
  void serve(std::function<void(HandOff)> on_handoff);

  int lock_fd_;
  int listen_fd_;
  int stop_fd_;
  std::filesystem::path socket_path_;
  std::thread thread_;
};

}  // namespace dravelo
