// Following a CI run live: `gh run watch` as a long-lived child whose output
// lines are sent as "dev:gh-run-output" events and whose end is sent as one
// "dev:gh-run-done" event.
//
// The end is reported after the child's last output lines (unless a process
// it left behind holds its output open).
//
// Each watch has its own waiter, which reports only its own child: the end of
// a watch replaced by a newer one is not reported (and its late output is
// dropped), so it can never end the newer watch in the page. A stopped watch
// is reported once with exit code -1. The waiter is the only code that reaps
// the child, and it does so under the state's lock, where stop and replace
// also send their signal: a signal never reaches a reused process id.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "commands/git/redaction.hpp"
#include "gh_service/gh_locator.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo {

// The running `gh run watch` of one watch. Fields other than `displaced` are
// guarded by RunWatchState::mu.
class RunWatchChild {
 public:
  int pid = -1;
  bool reaped = false;                 // the waiter has collected its exit status
  bool stopped = false;                // taken out by the stop command
  std::atomic<bool> displaced{false};  // replaced by a newer watch

  // Readers of the child's two output pipes still running; the waiter lets
  // them finish before it reports the end, so the last lines come first.
  std::mutex readers_mu;
  std::condition_variable readers_cv;
  int readers_open = 2;
};

namespace dev {

namespace fs = std::filesystem;

namespace {

// How long the end of a watch waits for the last output lines.
constexpr std::chrono::seconds kReaderGrace{2};

// Starts are serialised, so two starts never race for the slot.
std::mutex g_start_mu;

std::mutex g_threads_mu;
std::condition_variable g_threads_cv;
int g_threads = 0;

void thread_started() {
  std::lock_guard<std::mutex> lock(g_threads_mu);
  ++g_threads;
}
void thread_finished() {
  std::lock_guard<std::mutex> lock(g_threads_mu);
  --g_threads;
  g_threads_cv.notify_all();
}

// Ends the child's process group; called with the state's lock held.
void terminate(RunWatchChild& child) {
  if (!child.reaped && child.pid > 0) ::kill(-child.pid, SIGKILL);
}

void forward_pipe_lines(int fd, AppHandle* app, std::shared_ptr<RunWatchChild> child,
                        std::shared_ptr<const std::vector<std::string>> secrets) {
  auto send = [&](std::string line) {
    if (!is_valid_utf8(line) || child->displaced.load()) return;
    line = redact(std::move(line), *secrets);
    line.push_back('\n');
    (void)app->emit("dev:gh-run-output", JsonText(json{{"data", line}}));
  };
  std::string pending;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of the stream: a last line without a line feed still counts;
      // after a read error the unfinished line is dropped.
      if (n == 0 && !pending.empty()) send(pending);
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      size_t end = nl;
      if (end > start && pending[end - 1] == '\r') --end;
      send(pending.substr(start, end - start));
    }
    pending.erase(0, start);
  }
  ::close(fd);
  {
    std::lock_guard<std::mutex> lock(child->readers_mu);
    --child->readers_open;
    child->readers_cv.notify_all();
  }
  thread_finished();
}

void wait_for_watch_exit(std::shared_ptr<RunWatchState> state, std::shared_ptr<RunWatchChild> child, AppHandle* app) {
  // Wait for the end without collecting it, so the process id stays taken
  // until the lock below is held.
  siginfo_t info{};
  int rc;
  while ((rc = ::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
  }
  {
    // The pipes end with the child unless something it started keeps them
    // open; the end is not held back for long by such a straggler.
    std::unique_lock<std::mutex> lock(child->readers_mu);
    child->readers_cv.wait_for(lock, kReaderGrace, [&] { return child->readers_open == 0; });
  }
  {
    std::lock_guard<std::mutex> lock(state->mu);
    int exit_code = 1;  // the end could not be read
    if (rc == 0) {
      int status = 0;
      while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(status))
        exit_code = WEXITSTATUS(status);
      else if (WIFSIGNALED(status))
        exit_code = 128 + WTERMSIG(status);
    }
    child->reaped = true;
    if (state->child == child) {
      state->child.reset();
      (void)app->emit("dev:gh-run-done", JsonText(json{{"exitCode", exit_code}}));
    } else if (child->stopped) {
      (void)app->emit("dev:gh-run-done", JsonText(json{{"exitCode", -1}}));
    }
    // Displaced by a newer watch: nothing is reported.
  }
  thread_finished();
}

}  // namespace

CommandResult dev_gh_run_watch(Call& c) {
  AppState& state = c.state();
  auto run_id = c.args.opt_text("runId");
  auto repo = c.args.opt_text("repo");
  auto path = c.args.opt_text("path");
  if (run_id) DRAVELO_TRY(refuse_option_like("runId", *run_id));
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  // The lines are sent as they come, each with the secrets taken out.
  auto secrets = std::make_shared<const std::vector<std::string>>(known_secrets(state));

  std::lock_guard<std::mutex> start_lock(g_start_mu);
  std::shared_ptr<RunWatchState> slot = state.run_watch;
  auto displace_current = [&] {
    if (!slot->child) return;
    slot->child->displaced = true;
    terminate(*slot->child);
    slot->child.reset();
  };
  {
    std::lock_guard<std::mutex> lock(slot->mu);
    displace_current();
  }

  platform::ProcessSpec spec;
  spec.program = gh;
  spec.args = {"run", "watch"};
  if (run_id) spec.args.push_back(*run_id);
  if (repo) {
    spec.args.push_back("--repo");
    spec.args.push_back(*repo);
  }
  spec.cwd = cwd;
  spec.no_console = true;
  auto started = platform::spawn_process(spec, false);
  if (!started) return err("Failed to start gh run watch: " + started.error());

  auto child = std::make_shared<RunWatchChild>();
  child->pid = started->pid;
  {
    std::lock_guard<std::mutex> lock(slot->mu);
    displace_current();
    slot->child = child;
  }
  AppHandle* app = &c.app();
  for (int i = 0; i < 3; ++i) thread_started();
  std::thread(forward_pipe_lines, started->stdout_fd, app, child, secrets).detach();
  std::thread(forward_pipe_lines, started->stderr_fd, app, child, secrets).detach();
  std::thread(wait_for_watch_exit, slot, child, app).detach();
  return JsonText(json{{"started", true}});
}

CommandResult dev_gh_run_watch_stop(Call& c) {
  AppState& state = c.state();
  std::shared_ptr<RunWatchState> slot = state.run_watch;
  std::lock_guard<std::mutex> lock(slot->mu);
  if (slot->child) {
    slot->child->stopped = true;
    terminate(*slot->child);
    slot->child.reset();
  }
  return JsonText();
}

bool wait_run_watch_threads_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(g_threads_mu);
  return g_threads_cv.wait_for(lock, limit, [] { return g_threads == 0; });
}

}  // namespace dev
}  // namespace dravelo
