#pragma once
// Child processes: started with an argument vector (never through a shell),
// both outputs captured together while stdin is written, always reaped.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dravelo::platform {

struct ProcessSpec {
  std::filesystem::path program;  // absolute path or a name searched on PATH
  std::vector<std::string> args;  // arguments after the program name
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> env_set;  // added or replaced variables
  std::vector<std::string> env_remove;
  std::optional<std::string> stdin_data;  // written to stdin, then closed
  // Detached from any terminal: own session, stdin from /dev/null unless
  // stdin_data is given. Keeps a child from ever prompting.
  bool no_console = true;
  // The child, and every process it starts, ends when this program ends,
  // however it ends (a closed window, a crash, a kill): for children that may
  // run without end. A small supervisor forked from this program runs it and
  // reaps whatever it leaves behind (a background job, a daemon in its own
  // session); the supervisor ends everything below it when the child ends,
  // when the run is stopped (time limit, end_child_groups) and when this
  // program ends. The thread that starts the child must wait for it, since
  // the child is also ended when that thread ends.
  bool end_with_parent = false;
  // Kills the child (and its process group) when it runs longer than this.
  std::optional<std::chrono::milliseconds> timeout;
  // Set from another thread to stop the run (a user's cancel); it must
  // outlive the run. The child is stopped as a time limit stops it, and
  // ProcessOutput::stopped is set.
  const std::atomic<bool>* stop_request = nullptr;
  // How a run is stopped (time limit, stall, stop_request): with a grace
  // period, the process group gets SIGTERM first, so that the program can
  // clean up (remove its lock files, a half-made clone) and exit, and SIGKILL
  // only when it still runs once the grace period is over; without one,
  // SIGKILL at once.
  std::chrono::milliseconds stop_grace{0};
  // Kills the child (and its process group) when neither of its outputs has
  // produced a byte for this long (a stalled network peer).
  std::optional<std::chrono::milliseconds> inactivity_timeout;
  // Largest amount kept of each output; the rest is read and dropped.
  size_t max_output = size_t(1) << 30;
  // Past max_output of standard output the child (and its process group) is
  // killed instead, and ProcessOutput::out_cut is set: for output that is
  // useless once cut, so nothing more is read.
  bool end_past_max_output = false;
  // The same for standard error (ProcessOutput::err_cut): a child that floods
  // it is stopped as soon as it passes max_output.
  bool end_past_max_error = false;
  // When not 0: of standard error only its first and its last this many
  // bytes are kept, the child running on to its end; what lay between is
  // counted (ProcessOutput::err_dropped_bytes). A program's reason for
  // failing and a hook's last words stay, and a flood costs no memory.
  size_t keep_error_ends = 0;
  // The room asked for in the standard output pipe (0: the system's default).
  size_t out_pipe_bytes = 0;
  // Room for standard output taken at once, so that a long output is read
  // into one buffer instead of one regrown and copied at every doubling.
  size_t out_reserve = 0;
};

struct ProcessOutput {
  int exit_code = -1;   // exit status, or -1 when ended by a signal
  int term_signal = 0;  // the signal that ended it, if any
  bool timed_out = false;
  bool stalled = false;       // ended for lack of output (inactivity_timeout)
  bool stopped = false;       // ended because stop_request was set
  std::string out;            // raw bytes of standard output
  std::string err;            // raw bytes of standard error
  bool stdin_broken = false;  // the child closed stdin before taking all input
  int stdin_errno = 0;        // the write error then (EPIPE when the child went away)
  // Standard output read past max_output and dropped: its length, how many
  // line feeds it held, and whether it ended in one.
  size_t out_dropped_bytes = 0;
  size_t out_dropped_newlines = 0;
  bool out_dropped_ends_in_newline = false;
  // Standard error dropped between its kept ends (keep_error_ends): how
  // many bytes, and where in `err` they stood.
  size_t err_dropped_bytes = 0;
  size_t err_dropped_at = 0;
  // Killed for passing max_output (ProcessSpec::end_past_max_output and
  // end_past_max_error).
  bool out_cut = false;
  bool err_cut = false;
  bool success() const { return exit_code == 0; }
};

// Starts the program and waits for it. Fails only when it cannot be started
// (the OS text of the failure, e.g. "No such file or directory (os error 2)").
Result<ProcessOutput> run_process(const ProcessSpec& spec);

// A started child whose outputs the caller reads itself (line streams, ptys).
struct SpawnedProcess {
  int pid = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int stdin_fd = -1;
};
// Starts a child with pipes for stdout/stderr (and stdin when want_stdin).
Result<SpawnedProcess> spawn_process(const ProcessSpec& spec, bool want_stdin = false);
// Waits for a child and returns its exit code (-1 when killed by a signal).
int wait_process(int pid);
// Kills the child's process group (SIGKILL).
void kill_process_group(int pid);
// Stops the process group of the child `pid` (a group leader, not yet
// reaped) so that it can clean up: SIGTERM to the group, then SIGKILL to the
// group when the child has not ended within `grace`. Returns once the child
// has ended (it is left for its owner to reap) or has been sent SIGKILL.
void stop_process_group(int pid, std::chrono::milliseconds grace);
// Ends every running run_process child that ends with this program, with
// all it started, and any started from now on: for the program's exit.
void end_child_groups();

// Starts a program detached from this one (launchers): not waited for, its
// outputs go to /dev/null. The child is reaped in the background.
Status launch_detached(const ProcessSpec& spec);

// Ignores SIGPIPE for the whole process (writes to closed pipes fail instead).
void ignore_sigpipe();
// Ignores SIGXFSZ for the whole process: a write past the file-size limit
// (ulimit -f) fails with EFBIG, as a full disk fails, instead of killing the
// process. Children start with the default again.
void ignore_sigxfsz();

}  // namespace dravelo::platform
