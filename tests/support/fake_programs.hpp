#pragma once
// Fake programs for tests: small shell scripts in a temporary folder put
// first on PATH. Each call of a fake leaves a record (its working folder and
// its exact arguments) and signals through a FIFO, so a test can wait for a
// program that was started and let go without sleeping.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace dravelo::testing {

struct FakeCall {
  std::string program;  // the fake's name
  std::string cwd;      // its working folder (symbolic links resolved)
  std::vector<std::string> args;
};

class FakePrograms {
 public:
  FakePrograms();
  ~FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  // Adds a fake named `name`. `body` is shell script run after the call is
  // recorded (it sees the arguments as "$@"), for scripted output and exit
  // codes; the call is signalled when the body has finished.
  fs::path add(const std::string& name, const std::string& body = "");

  // Puts the fakes' folder first on PATH (or, with `only`, makes it the
  // whole PATH); the destructor restores the old value.
  void put_first_on_path(bool only = false);

  const fs::path& bin() const { return bin_; }
  const fs::path& dir() const { return temp_.path(); }

  // The next finished call of any fake, in the order they finished; nothing
  // when none arrives within the time limit.
  std::optional<FakeCall> wait_call(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The calls that finished so far and were not taken by wait_call.
  std::vector<FakeCall> take_calls();

 private:
  std::optional<FakeCall> read_record(const std::string& file);
  TempDir temp_;
  fs::path bin_;
  fs::path records_;
  fs::path fifo_;
  int fifo_fd_ = -1;
  int fifo_keep_ = -1;
  std::string pending_;
  std::optional<std::string> old_path_;
  bool path_changed_ = false;
};

// Quotes a text for a POSIX shell script (single quotes).
std::string shell_quote(const std::string& text);

// Whether the process `pid` (not necessarily a child of this one) has ended
// or ends within the time limit; one still running then is killed.
bool process_ends(int pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace dravelo::testing
