#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/paths.hpp"
#include "support/text.hpp"

extern char** environ;

namespace dravelo::platform {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

bool make_pipe(Fd& r, Fd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r.fd = p[0];
  w.fd = p[1];
  return true;
}

std::vector<std::string> build_env(const ProcessSpec& spec) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& name : spec.env_remove) env.erase(name);
  for (const auto& [k, v] : spec.env_set) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

Result<std::filesystem::path> resolve_program(const std::filesystem::path& program) {
  std::string p = program.string();
  if (p.find('/') != std::string::npos) return program;
  if (auto found = find_program(p)) return *found;
  return err(os_error_text(ENOENT));
}

// The standard stream `target` of a forked child: the pipe end `fd`, or
// /dev/null when there is none. Only async-signal-safe calls.
bool child_stream(int fd, int target, int null_flags) {
  if (fd < 0) {
    fd = ::open("/dev/null", null_flags);
    if (fd < 0) return false;
    if (fd == target) return true;
    bool ok = ::dup2(fd, target) == target;
    ::close(fd);
    return ok;
  }
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// Closes every descriptor from 3 up except `keep`.
void close_inherited(int keep) {
  auto close_range = [](unsigned lo, unsigned hi) {
    if (lo > hi) return;
    if (::syscall(SYS_close_range, lo, hi, 0) == 0) return;
    for (unsigned fd = lo; fd <= hi && fd < 65536; ++fd) ::close(static_cast<int>(fd));
  };
  close_range(3, static_cast<unsigned>(keep) - 1);
  close_range(static_cast<unsigned>(keep) + 1, UINT_MAX);
}

// The parent process id in /proc/<pid>/stat, or -1. The name in that line
// may hold any character, ')' included, so the fields after it are found from
// the last ')'. Async-signal-safe.
long parent_of(const char* pid_text) {
  char path[64] = "/proc/";
  char* end = path + 6;
  while (*pid_text && end < path + 40) *end++ = *pid_text++;
  const char tail[] = "/stat";
  for (const char* t = tail; *t; ++t) *end++ = *t;
  *end = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char line[1024];
  ssize_t n = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (n <= 0) return -1;
  const char* close_paren = nullptr;
  for (ssize_t i = 0; i < n; ++i)
    if (line[i] == ')') close_paren = line + i;
  if (!close_paren || close_paren + 4 >= line + n) return -1;
  // ") S 1234 ..."
  const char* p = close_paren + 4;
  long ppid = 0;
  bool any = false;
  while (p < line + n && *p >= '0' && *p <= '9') {
    ppid = ppid * 10 + (*p++ - '0');
    any = true;
  }
  return any ? ppid : -1;
}

// Sends SIGKILL to every child of this process. Async-signal-safe: the
// process table is read with raw system calls into buffers on the stack.
void kill_children(pid_t self) {
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char entries[8192];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short reclen;
      std::memcpy(&reclen, entries + off + 16, sizeof reclen);
      const char* name = entries + off + 19;
      off += reclen;
      if (name[0] < '1' || name[0] > '9') continue;
      long pid = 0;
      const char* c = name;
      while (*c >= '0' && *c <= '9') pid = pid * 10 + (*c++ - '0');
      if (*c != '\0' || pid == self) continue;
      if (parent_of(name) == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::close(dir);
}

// Ends every process below this one, however it got there: the worker and
// its process group, its children and theirs. This process is their child
// reaper, so whatever loses its parent (a shell's background job, a daemon
// that started its own session) becomes its child: kill the children, reap
// one, and look again, until no child is left. The worker's wait status is
// kept when it is reaped here. Async-signal-safe.
void end_descendants(pid_t self, pid_t worker, bool& worker_reaped, int& worker_status) {
  if (!worker_reaped) ::kill(-worker, SIGKILL);
  for (;;) {
    kill_children(self);
    int status = 0;
    pid_t done = ::waitpid(-1, &status, __WALL);
    if (done < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: nothing is left below this process
    }
    if (done == worker && !worker_reaped) {
      worker_reaped = true;
      worker_status = status;
    }
  }
}

[[noreturn]] void exit_like(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  int sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  struct rlimit no_core {};
  ::setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), sig);
  ::_exit(128 + sig);
}

// The forked child of a program that must end with this one, with all it
// starts. It stays between this program and the worker that runs the
// program: it gets SIGTERM when this program ends, however it ends (the
// parent-death signal), and when the caller stops the run; it reaps what the
// worker's processes leave behind; and when the worker ends, or it is told to
// stop, it ends everything below it and exits as the worker did. Only
// async-signal-safe calls: this is a fork of a threaded program. Signals are
// all blocked on entry; the report descriptor says why the program could not
// be started (an errno), or closes when it was.
[[noreturn]] void supervise(const char* program, char** argv, char** envp, int report) {
  auto fail = [&](int e) {
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  };
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail(errno);
  pid_t self = ::getpid();
  int exec_pipe[2];
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) fail(errno);
  pid_t worker = ::fork();
  if (worker < 0) fail(errno);
  if (worker == 0) {
    auto worker_fail = [&](int e) {
      (void)!::write(exec_pipe[1], &e, sizeof e);
      ::_exit(127);
    };
    // Its own group, so that one signal ends the program and what it keeps
    // in its group; it dies with the supervisor should that ever be killed.
    if (::setpgid(0, 0) != 0) worker_fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) worker_fail(errno);
    if (::getppid() != self) ::_exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    worker_fail(errno);
  }
  ::close(exec_pipe[1]);
  int exec_errno = 0;
  ssize_t n;
  while ((n = ::read(exec_pipe[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  ::close(exec_pipe[0]);
  if (n > 0) {
    int status;
    while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    fail(exec_errno);
  }
  ::close(report);
  // The program's streams are the worker's alone: once it and what it
  // started are gone, the caller sees them close.
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
    if (null_fd > 2) ::close(null_fd);
  }

  sigset_t wanted;
  sigemptyset(&wanted);
  for (int sig : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&wanted, sig);
  bool worker_reaped = false;
  int worker_status = 0;
  while (!worker_reaped) {
    siginfo_t info;
    int sig = ::sigwaitinfo(&wanted, &info);
    if (sig < 0) continue;
    if (sig != SIGCHLD) break;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(-1, &status, WNOHANG | __WALL)) > 0) {
      if (done == worker) {
        worker_reaped = true;
        worker_status = status;
      }
    }
  }
  end_descendants(self, worker, worker_reaped, worker_status);
  exit_like(worker_reaped ? worker_status : W_EXITCODE(0, SIGKILL));
}

// posix_spawn cannot ask the kernel to kill the child when its parent ends,
// so a child that must not outlive this program is forked: the child sets
// that up, then the same streams, group, folder and signal state as the
// spawn path, and reports a failure to start through a close-on-exec pipe.
// The forked child does not run the program itself but supervises it (see
// supervise), so that nothing the program starts outlives this program.
Result<int> fork_exec(const std::filesystem::path& program, const ProcessSpec& spec, char** argv, char** envp,
                      int in_fd, int out_fd, int err_fd) {
  Fd report_r, report_w;
  if (!make_pipe(report_r, report_w)) return err(os_error_text(errno));
  const char* cwd = spec.cwd ? spec.cwd->c_str() : nullptr;
  pid_t parent = ::getpid();
  sigset_t all, old;
  sigfillset(&all);
  // No handler of this program may run in the child before its exec.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) {
    auto fail = [&](int e) {
      (void)!::write(report_w.fd, &e, sizeof e);
      ::_exit(127);
    };
    if (spec.no_console ? ::setsid() < 0 : ::setpgid(0, 0) != 0) fail(errno);
    // SIGTERM, not SIGKILL: the supervisor must live to end what is below it.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    // The parent may have ended before the line above took effect.
    if (::getppid() != parent) ::_exit(127);
    if (!child_stream(in_fd, 0, O_RDONLY) || !child_stream(out_fd, 1, O_WRONLY) || !child_stream(err_fd, 2, O_WRONLY))
      fail(errno);
    close_inherited(report_w.fd);
    if (cwd && ::chdir(cwd) != 0) fail(errno);
    // Keeps every signal blocked: the supervisor takes them with sigwaitinfo.
    supervise(program.c_str(), argv, envp, report_w.fd);
  }
  int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return err(os_error_text(fork_errno));
  report_w.reset();
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(report_r.fd, &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return err(os_error_text(child_errno));
  }
  return static_cast<int>(pid);
}

// Starts the child; fills the parent's ends of the pipes.
Result<int> start(const ProcessSpec& spec, Fd* in_w, Fd* out_r, Fd* err_r, bool stdin_pipe) {
  DRAVELO_ASSIGN_OR_RETURN(std::filesystem::path program, resolve_program(spec.program));
  Fd in_r, out_w, err_w, in_wl, out_rl, err_rl;
  if (stdin_pipe && !make_pipe(in_r, in_wl)) return err(os_error_text(errno));
  if (out_r && !make_pipe(out_rl, out_w)) return err(os_error_text(errno));
  if (err_r && !make_pipe(err_rl, err_w)) return err(os_error_text(errno));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.no_console)
    flags |= POSIX_SPAWN_SETSID;
  else
    flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  if (stdin_pipe)
    posix_spawn_file_actions_adddup2(&fa, in_r.fd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_r)
    posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (err_r)
    posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd->c_str());

  std::vector<std::string> argv_s;
  argv_s.push_back(spec.program.string());
  for (const auto& a : spec.args) argv_s.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = build_env(spec);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (spec.end_with_parent) {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    DRAVELO_ASSIGN_OR_RETURN(pid, fork_exec(program, spec, argv.data(), envp.data(), in_r.fd, out_w.fd, err_w.fd));
  } else {
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return err(os_error_text(rc));
  }
  if (in_w) in_w->fd = in_wl.release();
  if (out_r) out_r->fd = out_rl.release();
  if (err_r) err_r->fd = err_rl.release();
  return static_cast<int>(pid);
}

// The process groups of running children that end with this program. A
// group is listed from its leader's start until just before the leader is
// reaped, so a listed id is never one the system gave out again.
struct ChildGroups {
  std::mutex mu;
  std::set<int> running;
  bool ending = false;  // end_child_groups has run: the program is exiting
};

ChildGroups& child_groups() {
  // Leaked: request threads may still start or end children at exit.
  static auto* groups = new ChildGroups();
  return *groups;
}

// Asks the supervisor of such a child to end it and all it started; the
// supervisor exits when that is done.
void stop_supervised(int pid) { ::kill(pid, SIGTERM); }

void list_child_group(int pid) {
  ChildGroups& groups = child_groups();
  std::lock_guard<std::mutex> lock(groups.mu);
  groups.running.insert(pid);
  if (groups.ending) stop_supervised(pid);
}

// Waits for the supervisor to end without reaping it (it ends with the
// program it runs, or at once when asked to stop: it only kills and reaps),
// then takes it off the list.
void end_child_group(int pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  ChildGroups& groups = child_groups();
  std::lock_guard<std::mutex> lock(groups.mu);
  groups.running.erase(pid);
}

int decode_status(int status, int* sig) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status) && sig) *sig = WTERMSIG(status);
  return -1;
}

// How long the outputs of a child that has ended are still read: what it
// wrote is all in the pipes by then, but a process it left running (a hook's
// background job) may hold them open for ever. They are read until they
// have been quiet for kAfterExitQuiet, at most kAfterExitLimit after the end.
constexpr std::chrono::milliseconds kAfterExitQuiet{40};
constexpr std::chrono::milliseconds kAfterExitLimit{300};

// The pipes of ended children still held open by processes they left
// running. One thread reads and drops what those write until they close
// them, so that a background job's writes never fail (nor its SIGPIPE end
// it) once its starter is gone. Leaked: such processes may outlive any
// owner here.
class Leftovers {
 public:
  static Leftovers& get() {
    static auto* leftovers = new Leftovers();
    return *leftovers;
  }

  // Takes the read end `fd` over.
  void adopt(int fd) {
    std::lock_guard<std::mutex> lock(mu_);
    if (wake_ < 0) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        return;
      }
      wake_ = p[0];
      wake_w_ = p[1];
      std::thread([this] { run(); }).detach();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A bound on what is held: past it the oldest pipe is closed, and its
    // writer's next write fails as it would have at once.
    if (fds_.size() >= kMostHeld) {
      ::close(fds_.front());
      fds_.pop_front();
    }
    fds_.push_back(fd);
    char byte = 0;
    (void)!::write(wake_w_, &byte, 1);
  }

 private:
  static constexpr size_t kMostHeld = 256;

  void run() {
    std::vector<pollfd> polled;
    char buf[65536];
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        polled.clear();
        polled.push_back({wake_, POLLIN, 0});
        for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
      }
      if (::poll(polled.data(), static_cast<nfds_t>(polled.size()), -1) < 0) {
        if (errno == EINTR) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      while (::read(wake_, buf, sizeof buf) > 0) {
      }
      std::lock_guard<std::mutex> lock(mu_);
      for (size_t i = 1; i < polled.size(); ++i) {
        if (!polled[i].revents) continue;
        auto held = std::find(fds_.begin(), fds_.end(), polled[i].fd);
        if (held == fds_.end()) continue;  // closed meanwhile for the bound
        ssize_t r;
        while ((r = ::read(*held, buf, sizeof buf)) > 0) {
        }
        if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          ::close(*held);
          fds_.erase(held);
        }
      }
    }
  }

  std::mutex mu_;
  std::deque<int> fds_;
  int wake_ = -1;
  int wake_w_ = -1;
};

}  // namespace

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void ignore_sigxfsz() { ::signal(SIGXFSZ, SIG_IGN); }

Result<ProcessOutput> run_process(const ProcessSpec& spec) {
  ignore_sigpipe();
  Fd in_w, out_r, err_r;
  bool want_stdin = spec.stdin_data.has_value();
  DRAVELO_ASSIGN_OR_RETURN(int pid, start(spec, &in_w, &out_r, &err_r, want_stdin));
  if (spec.end_with_parent) list_child_group(pid);
  auto stop = spec.end_with_parent ? stop_supervised : kill_process_group;
  // A roomier pipe lets a child that writes a lot go on writing instead of
  // waiting for each read; where the kernel refuses, the default stays.
  if (spec.out_pipe_bytes > 0) (void)::fcntl(out_r.fd, F_SETPIPE_SZ, static_cast<int>(spec.out_pipe_bytes));

  ProcessOutput result;
  result.out.reserve(std::min(spec.out_reserve, spec.max_output));
  // Standard error past its kept head (keep_error_ends): at most twice the
  // kept tail is held, the oldest half dropped whenever it is reached.
  std::string err_tail;
  const size_t ends = spec.keep_error_ends;
  if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);
  size_t in_off = 0;
  const std::string empty;
  const std::string& input = want_stdin ? *spec.stdin_data : empty;
  if (in_w.fd >= 0 && input.empty()) in_w.reset();

  auto deadline =
      spec.timeout ? std::chrono::steady_clock::now() + *spec.timeout : std::chrono::steady_clock::time_point::max();
  auto last_output = std::chrono::steady_clock::now();
  // A stop under way: the group was sent SIGTERM and gets SIGKILL at kill_at,
  // or (no grace) it was killed at once.
  bool stopping = false;
  bool killed = false;
  auto kill_at = std::chrono::steady_clock::time_point::max();
  auto begin_stop = [&] {
    if (stopping) return;
    stopping = true;
    if (spec.end_with_parent || spec.stop_grace.count() <= 0) {
      stop(pid);
      killed = true;
      return;
    }
    if (::kill(-pid, SIGTERM) != 0) ::kill(pid, SIGTERM);
    kill_at = std::chrono::steady_clock::now() + spec.stop_grace;
  };
  auto stop_asked = [&] { return spec.stop_request && spec.stop_request->load(); };
  // The child's end, watched beside its outputs: a process it started may
  // keep them open long after it has ended (see kAfterExitLimit). Without a
  // pidfd (an old kernel) the outputs are read to their end.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool ended = false;
  auto ended_at = std::chrono::steady_clock::time_point::max();
  // Bytes in each pipe when the child ended: all it wrote, read whatever
  // the time.
  size_t out_owed = 0, err_owed = 0;
  char buf[65536];
  auto keep_ends = [&](size_t n) {
    size_t head = result.err.size() < ends ? std::min(n, ends - result.err.size()) : 0;
    result.err.append(buf, head);
    err_tail.append(buf + head, n - head);
    if (err_tail.size() >= 2 * ends) {
      size_t cut = err_tail.size() - ends;
      result.err_dropped_bytes += cut;
      err_tail.erase(0, cut);
    }
  };
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    pollfd fds[4];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1, idx_end = -1;
    if (out_r.fd >= 0) {
      idx_out = n;
      fds[n++] = {out_r.fd, POLLIN, 0};
    }
    if (err_r.fd >= 0) {
      idx_err = n;
      fds[n++] = {err_r.fd, POLLIN, 0};
    }
    if (in_w.fd >= 0) {
      idx_in = n;
      fds[n++] = {in_w.fd, POLLOUT, 0};
    }
    if (pidfd.fd >= 0 && !ended) {
      idx_end = n;
      fds[n++] = {pidfd.fd, POLLIN, 0};
    }
    int wait_ms = -1;
    auto now = std::chrono::steady_clock::now();
    auto wait_at_most = [&](long long ms) {
      int capped = static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
      wait_ms = wait_ms < 0 ? capped : std::min(wait_ms, capped);
    };
    if (ended) {
      // The child is gone: nothing is left to stop or time. What it wrote
      // is read to the last byte; what the processes it left write only
      // until they are quiet, or the limit.
      if (out_owed == 0 && err_owed == 0) {
        auto quiet_left = std::chrono::duration_cast<std::chrono::milliseconds>(last_output + kAfterExitQuiet - now);
        auto limit_left = std::chrono::duration_cast<std::chrono::milliseconds>(ended_at + kAfterExitLimit - now);
        if (quiet_left.count() <= 0 || limit_left.count() <= 0) break;
        wait_at_most(std::min(quiet_left.count(), limit_left.count()));
      }
    }
    if (!ended && !stopping && stop_asked()) {
      result.stopped = true;
      begin_stop();
    }
    if (!ended && !stopping && spec.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      if (left.count() <= 0) {
        result.timed_out = true;
        begin_stop();
      } else {
        wait_at_most(left.count());
      }
    }
    if (!ended && !stopping && spec.inactivity_timeout) {
      auto quiet_left =
          std::chrono::duration_cast<std::chrono::milliseconds>(last_output + *spec.inactivity_timeout - now);
      if (quiet_left.count() <= 0) {
        result.stalled = true;
        begin_stop();
      } else {
        wait_at_most(quiet_left.count());
      }
    }
    // A stop request is looked at a few times a second.
    if (!ended && !stopping && spec.stop_request) wait_at_most(50);
    if (killed) break;
    if (stopping && !ended) {
      // Its outputs are still read while it cleans up.
      auto grace_left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - now);
      if (grace_left.count() <= 0) {
        kill_process_group(pid);
        killed = true;
        break;
      }
      wait_at_most(grace_left.count());
    }
    int rc = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (idx_end >= 0 && (fds[idx_end].revents & POLLIN)) {
      ended = true;
      ended_at = std::chrono::steady_clock::now();
      auto pending = [](const Fd& fd) {
        int bytes = 0;
        return fd.fd >= 0 && ::ioctl(fd.fd, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<size_t>(bytes) : 0;
      };
      out_owed = pending(out_r);
      err_owed = pending(err_r);
      // The quiet period counts from the end at the earliest.
      last_output = ended_at;
      // Input left is for nobody now: a job that kept the child's stdin
      // does not get it.
      if (in_w.fd >= 0) {
        if (in_off < input.size() && !stopping) {
          result.stdin_broken = true;
          result.stdin_errno = EPIPE;
        }
        in_w.reset();
        idx_in = -1;
      }
    }
    auto drain = [&](Fd& fd, std::string& sink) {
      ssize_t r = ::read(fd.fd, buf, sizeof buf);
      if (r > 0) {
        last_output = std::chrono::steady_clock::now();
        size_t& owed = &sink == &result.out ? out_owed : err_owed;
        owed -= std::min(owed, static_cast<size_t>(r));
        if (&sink == &result.err && spec.keep_error_ends > 0) {
          keep_ends(static_cast<size_t>(r));
          return;
        }
        size_t keep =
            sink.size() < spec.max_output ? std::min(static_cast<size_t>(r), spec.max_output - sink.size()) : 0;
        sink.append(buf, keep);
        if (&sink == &result.err && keep < static_cast<size_t>(r) && spec.end_past_max_error && !result.err_cut) {
          result.err_cut = true;
          stop(pid);
        }
        if (&sink == &result.out && keep < static_cast<size_t>(r)) {
          if (spec.end_past_max_output && !result.out_cut) {
            result.out_cut = true;
            stop(pid);
          }
          result.out_dropped_bytes += static_cast<size_t>(r) - keep;
          result.out_dropped_newlines += static_cast<size_t>(std::count(buf + keep, buf + r, '\n'));
          result.out_dropped_ends_in_newline = buf[r - 1] == '\n';
        }
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
        (&sink == &result.out ? out_owed : err_owed) = 0;
      }
    };
    if (idx_out >= 0 && (fds[idx_out].revents & (POLLIN | POLLHUP | POLLERR))) drain(out_r, result.out);
    if (idx_err >= 0 && (fds[idx_err].revents & (POLLIN | POLLHUP | POLLERR))) drain(err_r, result.err);
    if (result.out_cut || result.err_cut) break;
    if (idx_in >= 0 && fds[idx_in].revents) {
      if (fds[idx_in].revents & (POLLERR | POLLHUP)) {
        result.stdin_broken = in_off < input.size();
        if (result.stdin_broken) result.stdin_errno = EPIPE;
        in_w.reset();
      } else {
        ssize_t w = ::write(in_w.fd, input.data() + in_off, input.size() - in_off);
        if (w > 0) {
          in_off += static_cast<size_t>(w);
          if (in_off >= input.size()) in_w.reset();
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          result.stdin_broken = true;
          result.stdin_errno = errno;
          in_w.reset();
        }
      }
    }
  }
  // Both outputs closed, or the child ended, while input was still pending:
  // the child will never read the rest.
  if (in_w.fd >= 0 && in_off < input.size() && !stopping) {
    result.stdin_broken = true;
    result.stdin_errno = EPIPE;
  }
  in_w.reset();
  // Outputs still open once the child has ended belong to what it left
  // running, which is the user's: they are read elsewhere until it closes
  // them, and it is never ended here.
  if (ended && !killed && !result.out_cut && !result.err_cut) {
    if (out_r.fd >= 0) Leftovers::get().adopt(out_r.release());
    if (err_r.fd >= 0) Leftovers::get().adopt(err_r.release());
  }
  // A child may close both outputs and keep running: the time limit still
  // holds while we wait for it to end.
  // A child that closed its outputs while asked to stop still gets SIGKILL
  // once the grace period is over.
  if (!killed && !ended && (stopping || spec.timeout)) {
    if (pidfd.fd >= 0) {
      for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (stopping && now >= kill_at) {
          kill_process_group(pid);
          break;
        }
        if (!stopping && now >= deadline) {
          result.timed_out = true;
          begin_stop();
          if (killed) break;
          continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>((stopping ? kill_at : deadline) - now);
        pollfd pfd{pidfd.fd, POLLIN, 0};
        int rc = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (rc > 0) break;
        if (rc < 0 && errno != EINTR) break;
      }
    }
  }
  if (spec.end_with_parent) end_child_group(pid);
  if (err_tail.size() > ends) {
    result.err_dropped_bytes += err_tail.size() - ends;
    err_tail.erase(0, err_tail.size() - ends);
  }
  if (result.err_dropped_bytes > 0) result.err_dropped_at = result.err.size();
  result.err += err_tail;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = decode_status(status, &result.term_signal);
  return result;
}

Result<SpawnedProcess> spawn_process(const ProcessSpec& spec, bool want_stdin) {
  ignore_sigpipe();
  Fd in_w, out_r, err_r;
  DRAVELO_ASSIGN_OR_RETURN(int pid, start(spec, want_stdin ? &in_w : nullptr, &out_r, &err_r, want_stdin));
  SpawnedProcess p;
  p.pid = pid;
  p.stdout_fd = out_r.release();
  p.stderr_fd = err_r.release();
  p.stdin_fd = in_w.release();
  return p;
}

int wait_process(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return decode_status(status, nullptr);
}

void kill_process_group(int pid) {
  if (pid <= 0) return;
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

void stop_process_group(int pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  if (grace.count() <= 0) {
    kill_process_group(pid);
    return;
  }
  if (::kill(-pid, SIGTERM) != 0 && ::kill(pid, SIGTERM) != 0) return;
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  auto kill_at = std::chrono::steady_clock::now() + grace;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    int rc = 0;
    if (pidfd.fd >= 0) {
      pollfd pfd{pidfd.fd, POLLIN, 0};
      rc = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    } else {
      // No pidfd: look without reaping, a few times a second.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return;
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
    }
    if (rc > 0) return;
    if (rc < 0 && errno != EINTR) break;
  }
  kill_process_group(pid);
}

void end_child_groups() {
  ChildGroups& groups = child_groups();
  std::lock_guard<std::mutex> lock(groups.mu);
  groups.ending = true;
  for (int pid : groups.running) stop_supervised(pid);
}

Status launch_detached(const ProcessSpec& spec) {
  ignore_sigpipe();
  DRAVELO_ASSIGN_OR_RETURN(int pid, start(spec, nullptr, nullptr, nullptr, false));
  std::thread([pid] { wait_process(pid); }).detach();
  return ok_status();
}

}  // namespace dravelo::platform
