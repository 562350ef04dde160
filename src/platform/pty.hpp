#pragma once
// Pseudo terminals: a terminal device whose controlling end this process
// holds, with one child program running in it as the leader of its own
// session, the terminal being its controlling terminal.
//
// Every wait on the terminal (a read of its output, a write of input the
// child does not take up) also watches a stop flag, so stop() always wakes
// them, even when another process still holds the terminal open.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dravelo::platform {

struct PtyCommand {
  std::filesystem::path program;  // started as given (no search)
  std::vector<std::string> args;  // after the program name
  std::filesystem::path cwd;      // not an existing folder: the home folder
};

class PtyProcess {
 public:
  // Opens a terminal of the size. Fails with the OS error text.
  static Result<std::unique_ptr<PtyProcess>> open(uint16_t rows, uint16_t cols);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Starts the command in the terminal. The child gets the host's
  // environment with TERM describing the emulator, default signal handling
  // and no other open descriptors. Fails with the OS error text, e.g. when
  // the program cannot be executed.
  Status start(const PtyCommand& command);
  int pid() const { return pid_; }

  Status resize(uint16_t rows, uint16_t cols);
  // Reads the size back (rows, cols).
  Result<std::pair<uint16_t, uint16_t>> size() const;

  // Writes every byte, waiting while the terminal's input is full. Gives up
  // with an error once stop() has been called.
  Status write_all(std::string_view data);

  enum class ReadStatus { Data, End, Stopped };
  // Waits for output and appends up to `cap` bytes of it to `out`. End: the
  // output is over (every holder of the terminal has closed it). Stopped:
  // stop() was called.
  ReadStatus read(std::string& out, size_t cap);

  // Wakes every waiting read and write, for good.
  void stop();

  // Hangs up the terminal: every process group of the child's session gets
  // SIGHUP (and SIGCONT, so stopped jobs see it). After the child ends, or
  // after `grace`, whatever is left of the session is killed, and the child
  // is reaped. Safe to call more than once.
  void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

  // Whether the child has ended (without reaping it).
  bool child_exited() const;

  // Waits until the child has ended by itself, reaps it and gives its exit
  // code (128 + the signal for a child a signal ended); nothing when stop()
  // was called first. The code stays available from exit_code().
  std::optional<int> wait_exit();
  // The exit code of a reaped child.
  std::optional<int> exit_code() const;

 private:
  PtyProcess() = default;
  int master_ = -1;
  int reader_ = -1;  // a second descriptor of the controlling end for the reader
  int stop_ = -1;    // eventfd; readable once stop() was called
  std::string slave_name_;
  int pid_ = -1;
  // Reaping happens once, from terminate() or wait_exit(), whichever thread
  // comes first; the other finds the child reaped.
  mutable std::mutex reap_mu_;
  std::atomic<bool> reaped_{false};
  std::optional<int> exit_code_;
  void reap_locked();
};

// Ids of the live processes whose session id is `sid` (from /proc).
std::vector<int> session_members(int sid);

// An existing regular file (links followed) that this user may execute.
bool is_executable_file(const std::filesystem::path& path);
// The login shell of the user's account entry, if it names one.
std::optional<std::string> account_shell();

}  // namespace dravelo::platform
