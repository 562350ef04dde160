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
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "commands/git/redaction.hpp"
#include "gh_service/gh_locator.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo {

// The running `gh run watch` of one watch and its three threads (two output
// readers and the waiter). The threads hold no reference to it: it is kept in
// its slot's list until they have ended, and its end stops what still runs
// and joins them, so no thread of a watch outlives the watch, its slot or the
// application handle the slot's owner holds. Fields other than `displaced`
// and the thread bookkeeping are guarded by RunWatchState::mu.
class RunWatchChild {
 public:
  explicit RunWatchChild(RunWatchState& slot) : slot(slot) {}
  RunWatchChild(const RunWatchChild&) = delete;
  RunWatchChild& operator=(const RunWatchChild&) = delete;
  ~RunWatchChild();

  RunWatchState& slot;
  int pid = -1;
  bool reaped = false;                 // the waiter has collected its exit status
  bool stopped = false;                // taken out by the stop command
  std::atomic<bool> displaced{false};  // replaced by a newer watch

  // Readers of the child's two output pipes still running; the waiter lets
  // them finish before it reports the end, so the last lines come first.
  std::mutex readers_mu;
  std::condition_variable readers_cv;
  int readers_open = 2;

  // Readable once the watch is wound up: the readers stop even when
  // something the child left behind still holds its output open.
  int wake_fd = -1;
  std::vector<std::thread> threads;
  std::atomic<int> threads_running{0};
};

namespace dev {

namespace fs = std::filesystem;

namespace {

// How long the end of a watch waits for the last output lines.
constexpr std::chrono::seconds kReaderGrace{2};
// The longest output line kept whole; a longer one is sent in pieces of at
// most this size, so a child that never ends a line cannot fill the memory.
constexpr size_t kMaxLineBytes = size_t(64) << 10;

// Starts are serialised, so two starts never race for the slot.
std::mutex g_start_mu;

std::mutex g_threads_mu;
std::condition_variable g_threads_cv;
int g_threads = 0;

void thread_started() {
  std::lock_guard<std::mutex> lock(g_threads_mu);
  ++g_threads;
}
void thread_finished(RunWatchChild& child) {
  // The watch may be wound up as soon as its count reaches zero: nothing of
  // it is touched after that.
  child.threads_running.fetch_sub(1);
  std::lock_guard<std::mutex> lock(g_threads_mu);
  --g_threads;
  g_threads_cv.notify_all();
}

// Ends the child's process group; called with the state's lock held.
void terminate(RunWatchChild& child) {
  if (!child.reaped && child.pid > 0) ::kill(-child.pid, SIGKILL);
}

// The length of the longest start of `text` of at most `limit` bytes that
// ends on a character boundary (the whole limit when none does).
size_t piece_length(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n == 0 ? limit : n;
}

void forward_pipe_lines(int fd, AppHandle* app, RunWatchChild* child,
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
    pollfd fds[2] = {{fd, POLLIN, 0}, {child->wake_fd, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) break;  // wound up: the rest is dropped
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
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
    while (pending.size() > kMaxLineBytes) {
      size_t cut = piece_length(pending, kMaxLineBytes);
      send(pending.substr(0, cut));
      pending.erase(0, cut);
    }
  }
  ::close(fd);
  {
    std::lock_guard<std::mutex> lock(child->readers_mu);
    --child->readers_open;
    child->readers_cv.notify_all();
  }
  thread_finished(*child);
}

void wait_for_watch_exit(RunWatchState* state, RunWatchChild* child, AppHandle* app) {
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
    if (state->child.get() == child) {
      state->child.reset();
      (void)app->emit("dev:gh-run-done", JsonText(json{{"exitCode", exit_code}}));
    } else if (child->stopped) {
      (void)app->emit("dev:gh-run-done", JsonText(json{{"exitCode", -1}}));
    }
    // Displaced by a newer watch: nothing is reported.
  }
  thread_finished(*child);
}

// Takes out of the slot the watches whose threads have all ended; the caller
// winds them up (joins their threads) once the slot's lock is released.
std::vector<std::shared_ptr<RunWatchChild>> take_finished(RunWatchState& slot) {
  std::vector<std::shared_ptr<RunWatchChild>> done;
  std::lock_guard<std::mutex> lock(slot.mu);
  auto& watches = slot.watches;
  for (auto it = watches.begin(); it != watches.end();) {
    if ((*it)->threads_running.load() == 0) {
      done.push_back(std::move(*it));
      it = watches.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

}  // namespace
}  // namespace dev

RunWatchChild::~RunWatchChild() {
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    dev::terminate(*this);
  }
  if (wake_fd >= 0) {
    uint64_t one = 1;
    ssize_t w = ::write(wake_fd, &one, sizeof one);
    (void)w;
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
  if (wake_fd >= 0) ::close(wake_fd);
}

namespace dev {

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
  RunWatchState& slot = state.run_watch;
  // Watches that have ended are wound up here, outside the slot's lock.
  (void)take_finished(slot);
  auto displace_current = [&] {
    if (!slot.child) return;
    slot.child->displaced = true;
    terminate(*slot.child);
    slot.child.reset();
  };
  {
    std::lock_guard<std::mutex> lock(slot.mu);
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
  int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return err("Failed to start gh run watch: " + std::string(std::strerror(errno)));
  auto started = platform::spawn_process(spec, false);
  if (!started) {
    ::close(wake);
    return err("Failed to start gh run watch: " + started.error());
  }

  auto child = std::make_shared<RunWatchChild>(slot);
  child->pid = started->pid;
  child->wake_fd = wake;
  child->threads_running = 3;
  {
    // In the slot before any thread starts, so the slot's end always finds it.
    std::lock_guard<std::mutex> lock(slot.mu);
    displace_current();
    slot.child = child;
    slot.watches.push_back(child);
  }
  AppHandle* app = &c.app();
  RunWatchChild* watch = child.get();
  for (int i = 0; i < 3; ++i) thread_started();
  watch->threads.emplace_back(forward_pipe_lines, started->stdout_fd, app, watch, secrets);
  watch->threads.emplace_back(forward_pipe_lines, started->stderr_fd, app, watch, secrets);
  watch->threads.emplace_back(wait_for_watch_exit, &slot, watch, app);
  return JsonText(json{{"started", true}});
}

CommandResult dev_gh_run_watch_stop(Call& c) {
  RunWatchState& slot = c.state().run_watch;
  std::lock_guard<std::mutex> lock(slot.mu);
  if (slot.child) {
    slot.child->stopped = true;
    terminate(*slot.child);
    slot.child.reset();
  }
  return JsonText();
}

bool wait_run_watch_threads_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(g_threads_mu);
  return g_threads_cv.wait_for(lock, limit, [] { return g_threads == 0; });
}

}  // namespace dev
}  // namespace dravelo
