#pragma once
// One terminal session: a shell running in a pseudo terminal, the input the
// page sends, and a reader thread that hands the shell's output on, decoded
// as UTF-8, in chunks of at most 4096 bytes.
//
// Output is read only once the page has attached to the session, which it
// does with its first write or resize (it resizes as soon as the new tab is
// shown). Until then the output waits in the terminal, so a first prompt
// written before the page listens for the session is not lost.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

  // Takes a terminal whose shell has started and starts its reader thread.
  static Result<std::shared_ptr<PtySession>> start(std::unique_ptr<platform::PtyProcess> pty, OutputSink sink);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Writes the bytes to the shell's input. Writes of one session follow one
  // another; a write the shell does not take up holds only this session.
  Status write(std::string_view data);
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
  void attach();
  void reader_loop();

  std::unique_ptr<platform::PtyProcess> pty_;
  OutputSink sink_;
  std::mutex write_mu_;
  std::mutex kill_mu_;
  mutable std::mutex state_mu_;
  mutable std::condition_variable state_cv_;
  bool attached_ = false;
  bool stopping_ = false;
  bool reader_done_ = false;
  std::thread reader_;
};

}  // namespace dravelo
