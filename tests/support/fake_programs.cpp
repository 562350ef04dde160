#include "support/fake_programs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace dravelo::testing {

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out += "'";
  return out;
}

bool process_ends(int pid, std::chrono::milliseconds limit) {
  // A pidfd stays tied to this one process, so neither the poll nor the kill can hit another that
  // reuses the number.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means there is no such process, which counts as ended; other failures return false.
  if (pidfd < 0) return errno == ESRCH;
  pollfd ended{pidfd, POLLIN, 0};
  int rc;
  while ((rc = ::poll(&ended, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  if (rc != 1) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  ::close(pidfd);
  return rc == 1;
}

FakePrograms::FakePrograms()
    : bin_(temp_.path() / "bin"), records_(temp_.path() / "calls"), fifo_(temp_.path() / "signal") {
  fs::create_directories(bin_);
  fs::create_directories(records_);
  if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Opened without blocking before any fake runs, so writers never wait.
  fifo_fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo_fd_ < 0) throw std::runtime_error("cannot open the signal FIFO");
  // A writer kept open here means the reader never sees end-of-file between
  // the fakes' own writes.
  fifo_keep_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

FakePrograms::~FakePrograms() {
  if (path_changed_) {
    // No saved value means PATH was unset before, which is not the same as empty.
    if (old_path_)
      ::setenv("PATH", old_path_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }
  if (fifo_keep_ >= 0) ::close(fifo_keep_);
  if (fifo_fd_ >= 0) ::close(fifo_fd_);
}

fs::path FakePrograms::add(const std::string& name, const std::string& body) {
  fs::path script = bin_ / name;
  std::string rec = shell_quote(records_.string());
  // Without the argument count test, printf would still write one NUL for a call with no
  // arguments, read back as one empty argument. The body's status is kept before mv replaces $?,
  // and the path is sent only after the move, so the reader finds a whole record.
  std::string text =
      "#!/bin/sh\n"
      "__rec=" +
      rec + "/" + name +
      ".$$.$(date +%s%N)\n"
      "{ pwd -P; if [ $# -gt 0 ]; then printf '%s\\0' \"$@\"; fi; } > \"$__rec.tmp\"\n" +
      body +
      "\n"
      "__status=$?\n"
      "mv \"$__rec.tmp\" \"$__rec\"\n"
      // Read-write open of a FIFO never blocks, even when the test is gone.
      "printf '%s\\n' \"$__rec\" 1<>" +
      shell_quote(fifo_.string()) +
      "\n"
      "exit $__status\n";
  write_text(script, text);
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return script;
}

void FakePrograms::put_first_on_path(bool only) {
  // Saved once, so a second call does not take the already changed PATH for the old one.
  if (!path_changed_) {
    if (const char* p = std::getenv("PATH")) old_path_ = std::string(p);
    path_changed_ = true;
  }
  std::string value = bin_.string();
  if (!only && old_path_) value += ":" + *old_path_;
  ::setenv("PATH", value.c_str(), 1);
}

std::optional<FakeCall> FakePrograms::read_record(const std::string& file) {
  std::string data = read_text(file);
  ::unlink(file.c_str());
  size_t nl = data.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  FakeCall call;
  std::string base = fs::path(file).filename().string();
  // A record named git.412.1700 gives git, so a fake's name must not contain a dot.
  call.program = base.substr(0, base.find('.'));
  call.cwd = data.substr(0, nl);
  size_t pos = nl + 1;
  // Each argument ends in a NUL, so it may hold newlines or be empty: -m, NUL, NUL gives -m and an
  // empty argument.
  while (pos < data.size()) {
    size_t end = data.find('\0', pos);
    if (end == std::string::npos) end = data.size();
    call.args.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  return call;
}

std::optional<FakeCall> FakePrograms::wait_call(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string file = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return read_record(file);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fifo_fd_, POLLIN, 0};
    // A negative timeout would make poll wait forever. A limit of zero still polls once, which
    // lets take_calls drain what has already arrived.
    int rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (rc < 0 && errno != EINTR) return std::nullopt;
    if (rc > 0) {
      char buf[4096];
      ssize_t n = ::read(fifo_fd_, buf, sizeof buf);
      if (n > 0) pending_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (left.count() <= 0) return std::nullopt;
  }
}

std::vector<FakeCall> FakePrograms::take_calls() {
  std::vector<FakeCall> out;
  while (auto c = wait_call(std::chrono::milliseconds(0))) out.push_back(*c);
  return out;
}

}  // namespace dravelo::testing
