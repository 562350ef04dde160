#pragma once
// One terminal session: a shell running in a pseudo terminal, the input the
// page sends, and a reader thread that hands the shell's output on, decoded
// as UTF-8, in chunks of at most 4096 bytes.
//
// The reader starts with the session. Until a sink subscribes, what the
// shell prints is kept (the newest kEarlyOutputLimit bytes of it) and handed
// to the sink first when it subscribes, so a first prompt is never lost and
// no client has to write or resize before it sees output.
//
// Output handed to a sink is in flight until the client acknowledges it
// (`acknowledge`, in UTF-16 code units, the length the page measures text
// in). Once kUnackedLimit units are in flight the reader waits, so the shell
// waits on its full terminal rather than its output piling up anywhere: a
// client that falls behind slows the shell down and loses nothing.
//
// When the output ends and the shell has exited, the shell is reaped and the
// exit sink learns its exit code, after the last chunk of output.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/pty.hpp"
#include "support/result.hpp"

namespace dravelo {

class PtySession {
 public:
  // Receives each decoded chunk, on the reader thread.
  using OutputSink = std::function<void(const std::string& text)>;
  // Receives the shell's exit code once, on the reader thread.
  using ExitSink = std::function<void(int exit_code)>;

  // Output kept for a sink that has not subscribed yet; beyond it the oldest
  // chunks are dropped.
  static constexpr size_t kEarlyOutputLimit = 1 << 20;
  // Output handed on and not yet acknowledged, in UTF-16 code units, beyond
  // which the reader waits.
  static constexpr size_t kUnackedLimit = 256 * 1024;

  // Takes a terminal whose shell has started and starts its reader thread.
  // With a sink, output goes to it from the start; without one it is kept
  // until `subscribe`.
  static Result<std::shared_ptr<PtySession>> start(std::unique_ptr<platform::PtyProcess> pty,
                                                   OutputSink sink = nullptr);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Writes the bytes to the shell's input. Writes of one session follow one
  // another; a write the shell does not take up holds only this session.
  Status write(std::string_view data);
  // Hands the kept output to `sink`, then every later chunk as it is read;
  // the exit code goes to `on_exit` (at once when the shell has ended
  // already). A later subscribe replaces both.
  void subscribe(OutputSink sink, ExitSink on_exit = nullptr);
  // The client has taken in `units` UTF-16 code units of the output.
  void acknowledge(size_t units);
  size_t unacknowledged() const;
  Status resize(uint16_t cols, uint16_t rows);

  // Ends the shell and everything left of its terminal session, wakes and
  // ends the reader thread. Safe to call more than once.
  void kill();

  bool reader_finished() const;
  // Waits until the reader thread has ended (the output is over or the
  // session was killed); false when `limit` passed first.
  bool wait_reader_finished(std::chrono::milliseconds limit) const;
  int pid() const { return pty_->pid(); }
  platform::PtyProcess& pty() { return *pty_; }

 private:
  PtySession(std::unique_ptr<platform::PtyProcess> pty, OutputSink sink);
  void reader_loop();
  void deliver(std::string text);
  void exited(int code);

  std::unique_ptr<platform::PtyProcess> pty_;
  std::mutex write_mu_;
  std::mutex kill_mu_;
  // Guards the sink and the kept output; held while a chunk is handed on, so
  // chunks reach a sink in the order they were read.
  std::mutex sink_mu_;
  OutputSink sink_;
  ExitSink exit_sink_;
  std::deque<std::string> early_;
  size_t early_bytes_ = 0;
  std::optional<int> exit_code_;  // kept until an exit sink subscribes
  // Flow control: units in flight, and whether the session is being killed.
  mutable std::mutex flow_mu_;
  std::condition_variable flow_cv_;
  size_t unacked_ = 0;
  bool stopping_ = false;
  mutable std::mutex state_mu_;
  mutable std::condition_variable state_cv_;
  bool reader_done_ = false;
  std::thread reader_;
};

}  // namespace dravelo
