/*
 * Runs a child program in a pseudo terminal and carries bytes between it and the host. open()
 * prepares the controlling end and an eventfd used as stop flag, and start() then spawns the child
 * on the other end. From there read(), write_all() and wait_exit() block in poll, with the stop
 * flag watched beside their own descriptor. child_exited() looks at the child without reaping it,
 * while reaping goes through reap_locked() under reap_mu_, so terminate() and wait_exit() cannot
 * both collect the same child.
 */
#include "platform/pty.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "platform/paths.hpp"
#include "support/text.hpp"

extern char** environ;

namespace dravelo::platform {

namespace {

namespace fs = std::filesystem;

void close_fd(int& fd) {
  // Resetting to -1 makes a second call on the same variable do nothing, so a number the system
  // has since given to another file is not closed.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The child's environment: the host's, with TERM naming what the front
// end's emulator understands.
std::vector<std::string> child_environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". Entries without a
    // name are dropped, and a repeated name keeps its last value.
    size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["TERM"] = "xterm-256color";
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

fs::path start_folder(const fs::path& cwd) {
  // The error_code overload keeps is_directory from throwing: a path that cannot be examined
  // counts as no folder, and the next choice is tried.
  std::error_code ec;
  if (!cwd.empty() && fs::is_directory(cwd, ec)) return cwd;
  if (auto home = home_dir(); home && fs::is_directory(*home, ec)) return *home;
  return "/";
}

// Reads field values of /proc/<pid>/stat after the command name.
bool read_stat(int pid, int* pgrp, int* session) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The command name may itself hold ')', so the search runs from the end: in "12 (a) b) S 1 12
  // 12" the fields begin after the second ')'.
  const char* close_paren = std::strrchr(buf, ')');
  if (!close_paren) return false;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(close_paren + 1, " %c %d %d %d", &state, &ppid, pgrp, session) != 4) return false;
  // A zombie gives false, so callers treat it as gone although its entry in /proc remains until it
  // is reaped.
  return state != 'Z';
}

}  // namespace

// The result is a snapshot: processes may fork or end while /proc is being walked, which is why
// terminate() asks again in rounds.
std::vector<int> session_members(int sid) {
  std::vector<int> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (struct dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Keeps entries whose whole name is a positive number; "self" stops the parse at its first
    // letter and is skipped.
    if (!end || *end != '\0' || pid <= 0) continue;
    int pgrp = 0, session = 0;
    if (read_stat(static_cast<int>(pid), &pgrp, &session) && session == sid) out.push_back(static_cast<int>(pid));
  }
  ::closedir(dir);
  return out;
}

bool is_executable_file(const fs::path& path) {
  struct stat st;
  // Folders usually carry execute permission too, so access() alone would accept them.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> account_shell() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_shell ||
      !*found->pw_shell)
    return std::nullopt;
  // pw_shell points into buf, which goes away on return, so the text is copied out.
  return std::string(found->pw_shell);
}

// On an early error return the destructor closes whatever was opened so far; pid_ is still -1
// then, so no child is looked for.
Result<std::unique_ptr<PtyProcess>> PtyProcess::open(uint16_t rows, uint16_t cols) {
  std::unique_ptr<PtyProcess> p(new PtyProcess());
  p->master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p->master_ < 0) return err(os_error_text(errno));
  if (::grantpt(p->master_) != 0 || ::unlockpt(p->master_) != 0) return err(os_error_text(errno));
  char name[256];
  if (int rc = ::ptsname_r(p->master_, name, sizeof name); rc != 0) return err(os_error_text(rc));
  p->slave_name_ = name;
  DRAVELO_TRY(p->resize(rows, cols));
  p->reader_ = ::fcntl(p->master_, F_DUPFD_CLOEXEC, 0);
  if (p->reader_ < 0) return err(os_error_text(errno));
  // Shared by both descriptors: reads and writes never block; they wait
  // in poll together with the stop flag instead.
  ::fcntl(p->master_, F_SETFL, ::fcntl(p->master_, F_GETFL) | O_NONBLOCK);
  p->stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (p->stop_ < 0) return err(os_error_text(errno));
  return p;
}

PtyProcess::~PtyProcess() {
  // The child is ended before the descriptors close, which can take the default grace period.
  // Calls to read() or write_all() in other threads must have returned by now, since they use
  // these descriptors.
  if (pid_ > 0 && !reaped_) terminate();
  close_fd(reader_);
  close_fd(master_);
  close_fd(stop_);
}

Status PtyProcess::start(const PtyCommand& command) {
  std::vector<std::string> argv_s;
  argv_s.push_back(command.program.string());
  for (const auto& a : command.args) argv_s.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken once argv_s is complete: a later push_back could move the strings and leave
  // them dangling. The same order holds for env_s.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = child_environment();
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  fs::path cwd = start_folder(command.cwd);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child leads a new session, so opening the terminal (without
  // O_NOCTTY) makes it the child's controlling terminal.
  posix_spawn_file_actions_addopen(&fa, 0, slave_name_.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&fa, 0, 1);
  posix_spawn_file_actions_adddup2(&fa, 0, 2);
  // Runs after the terminal has been put on 0, 1 and 2, so that just these three stay open in the
  // child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Signals blocked or ignored here would otherwise stay so in the child, and a hang-up from
  // terminate() might not reach it.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, command.program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return err(os_error_text(rc));
  pid_ = pid;
  return ok_status();
}

Status PtyProcess::resize(uint16_t rows, uint16_t cols) {
  struct winsize ws {};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) return err(os_error_text(errno));
  return ok_status();
}

Result<std::pair<uint16_t, uint16_t>> PtyProcess::size() const {
  struct winsize ws {};
  if (::ioctl(master_, TIOCGWINSZ, &ws) != 0) return err(os_error_text(errno));
  return std::make_pair(static_cast<uint16_t>(ws.ws_row), static_cast<uint16_t>(ws.ws_col));
}

Status PtyProcess::write_all(std::string_view data) {
  size_t off = 0;
  // A write may take part of the data: if 4000 of 5000 bytes go in, off becomes 4000 and the next
  // turn offers the other 1000. EAGAIN and EINTR lead back to poll.
  while (off < data.size()) {
    pollfd fds[2] = {{master_, POLLOUT, 0}, {stop_, POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (fds[1].revents & POLLIN) return err("Terminal session was closed");
    if (fds[0].revents & (POLLERR | POLLNVAL)) return err(os_error_text(EIO));
    if (!(fds[0].revents & (POLLOUT | POLLHUP))) continue;
    ssize_t n = ::write(master_, data.data() + off, data.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return err(os_error_text(errno));
    }
  }
  return ok_status();
}

PtyProcess::ReadStatus PtyProcess::read(std::string& out, size_t cap) {
  // cap must be above 0, since a read that returns 0 is taken as the end of the output.
  std::string buf(cap, '\0');
  for (;;) {
    pollfd fds[2] = {{reader_, POLLIN, 0}, {stop_, POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::End;
    }
    // Checked before the terminal, so a stop wins over output still waiting to be read.
    if (fds[1].revents & POLLIN) return ReadStatus::Stopped;
    // A hang-up still leads to a read, so output left in the terminal is handed over before End is
    // reported.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    ssize_t n = ::read(reader_, buf.data(), cap);
    if (n > 0) {
      out.append(buf.data(), static_cast<size_t>(n));
      return ReadStatus::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // 0, or EIO once no process holds the terminal open any more.
    return ReadStatus::End;
  }
}

void PtyProcess::stop() {
  uint64_t one = 1;
  // The eventfd's counter is not read back anywhere here, so it stays readable and later waits end
  // at once too.
  ssize_t n = ::write(stop_, &one, sizeof one);
  (void)n;
}

bool PtyProcess::child_exited() const {
  if (pid_ <= 0 || reaped_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped later. With WNOHANG a child still running gives success
  // with si_pid 0, which the comparison below turns into false; a failed call counts as ended.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid_;
}

void PtyProcess::terminate(std::chrono::milliseconds grace) {
  std::lock_guard<std::mutex> lock(reap_mu_);
  if (pid_ <= 0 || reaped_) return;
  // The child stays unreaped (a zombie at worst) until the end, so its id,
  // which is also its session's id, cannot be reused meanwhile.
  std::set<int> groups{pid_};
  for (int member : session_members(pid_)) {
    int pgrp = 0, session = 0;
    if (read_stat(member, &pgrp, &session)) groups.insert(pgrp);
  }
  for (int g : groups) {
    ::kill(-g, SIGHUP);
    ::kill(-g, SIGCONT);
  }
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (!child_exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Whatever is left of the session (jobs that ignore the hang-up, a shell
  // that did not exit) is killed; new processes forked meanwhile too.
  for (int round = 0; round < 20; ++round) {
    std::vector<int> left = session_members(pid_);
    // session_members() leaves out zombies, so an ended child no longer counts and the loop can
    // finish. The number of rounds is bounded in case new processes keep appearing.
    if (!child_exited()) left.push_back(pid_);
    if (left.empty()) break;
    for (int p : left) ::kill(p, SIGKILL);
    ::kill(-pid_, SIGKILL);
    std::this_thread::yield();
  }
  // Comes last because the kills above rely on pid_ still naming this session.
  reap_locked();
}

// The caller holds reap_mu_ and has checked that reaped_ is false; waitpid blocks until the child
// ends.
void PtyProcess::reap_locked() {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL (9) gives 128 + 9 = 137. If waitpid fails, exit_code_ stays empty,
  // yet the child still counts as reaped so that its id is not used again.
  if (got == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  reaped_ = true;
}

std::optional<int> PtyProcess::wait_exit() {
  if (pid_ <= 0) return std::nullopt;
  // A descriptor that becomes readable when the child ends, watched beside
  // the stop flag; a kernel without it is asked again every few milliseconds.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    // Looked at before the stop flag, so a child that has already ended gives its code even after
    // stop().
    if (reaped_ || child_exited()) break;
    pollfd fds[2] = {{stop_, POLLIN, 0}, {pidfd, POLLIN, 0}};
    // With a pidfd, both entries are watched without a time limit; without one, just the stop flag
    // is watched for 10 ms before the child is checked again.
    int rc = ::poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 10);
    if (rc < 0 && errno != EINTR) break;
    if (rc > 0 && (fds[0].revents & POLLIN)) {
      if (pidfd >= 0) ::close(pidfd);
      return std::nullopt;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  std::lock_guard<std::mutex> lock(reap_mu_);
  // terminate() may have reaped the child while this thread waited for the lock; its stored code
  // is returned then.
  if (!reaped_) reap_locked();
  return exit_code_;
}

std::optional<int> PtyProcess::exit_code() const {
  std::lock_guard<std::mutex> lock(reap_mu_);
  return exit_code_;
}

}  // namespace dravelo::platform
