#include "platform/confined.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "support/text.hpp"

namespace dravelo::platform {

namespace {

// System calls a computing child may make: memory management (the allocator
// and the sanitizers' runtime), signal masks and stacks, the vDSO fallbacks,
// and the private pipes the address sanitizer probes memory with.
constexpr int kPureCalls[] = {
    __NR_brk,         __NR_mmap,   __NR_munmap,         __NR_mremap,        __NR_mprotect,
    __NR_madvise,     __NR_futex,  __NR_rt_sigprocmask, __NR_rt_sigreturn,  __NR_sigaltstack,
    __NR_sched_yield, __NR_getpid, __NR_gettid,         __NR_clock_gettime, __NR_gettimeofday,
    __NR_pipe,        __NR_pipe2,  __NR_close,          __NR_exit,          __NR_exit_group,
};

// Allows the calls above, read(2) and write(2) on descriptors the child made
// (and write to standard error), and kills the process on anything else:
// opening files, starting processes, sockets, and reading or writing the
// standard input and output it shares with its parent.
bool confine() {
  std::vector<sock_filter> f;
  auto ret = [&f](uint32_t action) { f.push_back(BPF_STMT(BPF_RET | BPF_K, action)); };
  auto load = [&f](uint32_t offset) { f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); };
  auto jump_eq = [&f](uint32_t value, uint8_t if_true, uint8_t if_false) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, if_true, if_false));
  };
  load(offsetof(seccomp_data, arch));
  jump_eq(AUDIT_ARCH_X86_64, 1, 0);
  ret(SECCOMP_RET_KILL_PROCESS);
  load(offsetof(seccomp_data, nr));
  for (int nr : kPureCalls) {
    jump_eq(static_cast<uint32_t>(nr), 0, 1);
    ret(SECCOMP_RET_ALLOW);
  }
  // read: descriptors 3 and up; write: standard error and 3 and up.
  jump_eq(__NR_read, 2, 0);
  jump_eq(__NR_write, 3, 0);
  ret(SECCOMP_RET_KILL_PROCESS);
  load(offsetof(seccomp_data, args[0]));  // read
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 2, 3));
  load(offsetof(seccomp_data, args[0]));  // write
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, STDERR_FILENO, 0, 1));
  ret(SECCOMP_RET_ALLOW);
  ret(SECCOMP_RET_KILL_PROCESS);
  sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

}  // namespace

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<ConfinedRun> run_confined(const std::function<void(int out_fd)>& fn) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(os_error_text(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return err(os_error_text(e));
  }
  if (pid == 0) {
    ::close(fds[0]);
    // A child stopped by the filter dies of SIGSYS; that is its normal end
    // here, not a crash to keep a core file of.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The first exception of a process sets up the unwinder; do it before
    // confinement so that decoding errors thrown inside stay pure.
    try {
      throw std::runtime_error("warm-up");
    } catch (const std::exception&) {
    }
    if (!confine()) ::_exit(3);
    fn(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  ConfinedRun run;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(os_error_text(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return err("Could not confine the child process");
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace dravelo::platform
