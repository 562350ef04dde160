#pragma once
// Running a piece of code in a child process that may only compute: it can
// allocate memory and write to one pipe, and the first other system call it
// makes (opening a file, starting a process, a socket, ...) ends it at once.
// Used to watch what code does up to its first effect on the outside world.
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dravelo::platform {

struct ConfinedRun {
  std::string output;     // everything the child wrote to its pipe
  bool finished = false;  // `fn` returned; false: stopped at a system call
};

// Forks; the child confines itself, calls fn(out_fd) and exits. `fn` reports
// through out_fd (write(2) only: no stdio, which may need other calls).
// Fails when the child cannot be started or confined.
Result<ConfinedRun> run_confined(const std::function<void(int out_fd)>& fn);

// Writes all of `text` to `fd` with write(2), allowed inside run_confined;
// false when a write fails (errno tells why).
bool write_all(int fd, std::string_view text);

}  // namespace dravelo::platform
