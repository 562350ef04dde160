#pragma once
// The single watch of the open repository: file-system reports below the
// repository are filtered, then a debounce thread turns them into at most
// one change report per 1.5 s, handed to the watch's sink.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/file_watcher.hpp"
#include "repo_watcher/signal_channel.hpp"

namespace dravelo {

namespace repo_watch {
// Longest wait for a change before the stop signal and a pending report
// are looked at.
inline constexpr std::chrono::milliseconds kReceiveWait{400};
// Least time between two events.
inline constexpr std::chrono::milliseconds kMinSpacing{1500};
// The first change may be reported this long after the thread started.
inline constexpr std::chrono::milliseconds kStartOffset{1000};
}  // namespace repo_watch

// True when `path` lies under a folder that never matters for the view:
// ".git", "node_modules", "target", ".next" or "dist" (ASCII case folded).
// Only the components below the watched root count, so a repository that
// itself sits in a folder named "dist" is still watched.
bool is_ignored_repo_path(const std::filesystem::path& root, const std::filesystem::path& path);

// The watcher callback: signals one change for a report of a create, modify
// or remove whose paths are not all ignored (or that names no path).
// Returns whether it signalled; `counter`, when given, counts the signals
// (before each is sent).
bool on_repo_watch_event(const SignalSender& changes, const std::filesystem::path& root,
                         const platform::WatchReport& report, std::atomic<size_t>* counter = nullptr);

// What the debounce loop needs of the world, so that its timing can be
// driven by a test clock.
class DebounceIo {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait { Change, Timeout, Closed };
  virtual ~DebounceIo() = default;
  virtual Clock::time_point now() = 0;
  // Waits at most `limit` for a change signal.
  virtual Wait wait_change(std::chrono::milliseconds limit) = 0;
  // Takes a stop signal if one was sent.
  virtual bool stop_signalled() = 0;
  virtual void emit() = 0;
};

// The debounce algorithm: the first change after a quiet spell is reported
// at once, later ones are folded into one report sent once 1.5 s have
// passed. Returns on a stop signal seen at a quiet tick, or when the change
// channel is closed; a pending change is then dropped.
void run_debounce(DebounceIo& io);

// What a watch does with each change it reports (the host sends the page
// its "repo-changed" event). Called on the watch's own thread.
using RepoChangeSink = std::function<void()>;

// The body of a watch's debounce thread.
void repo_watch_debounce_loop(SignalReceiver changes, RepoChangeSink on_change, SignalReceiver stop);

// One active watch: the file-system watcher and the debounce thread. The
// thread ends with the watch: discarding it closes the change channel and
// waits for the thread.
class RepoWatcher {
 public:
  // Starts watching `root` (already validated and existing); `on_change`
  // must stay callable until the watch is gone. Returns null when the path
  // cannot be watched.
  static std::shared_ptr<RepoWatcher> start(const std::filesystem::path& root, RepoChangeSink on_change);
  ~RepoWatcher();
  RepoWatcher(const RepoWatcher&) = delete;
  RepoWatcher& operator=(const RepoWatcher&) = delete;

  // Sends the stop signal to the debounce thread.
  void signal_stop() const;
  // Waits until the folders present at the start are registered.
  bool wait_until_registered(std::chrono::milliseconds timeout) const;
  size_t watch_count() const;
  // Change signals sent by the watcher callback so far.
  size_t change_signals() const { return signals_->load(); }

 private:
  RepoWatcher(SignalSender stop, std::thread debounce);
  std::unique_ptr<platform::RecursiveWatcher> watcher_;
  SignalSender stop_;
  std::thread debounce_;
  std::shared_ptr<std::atomic<size_t>> signals_ = std::make_shared<std::atomic<size_t>>(0);
};

}  // namespace dravelo
