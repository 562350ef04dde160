/*
 * Runs a child and hands on its standard output in pieces, while the same poll loop drains its
 * error pipe and watches an eventfd for a request to stop. The reader calls read_some() until it
 * returns false, then finish(), which empties the error pipe before it waits for the exit status.
 * stop() only sets a flag and wakes the poll; the killing is left to finish().
 */
#include "platform/child_stream.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dravelo::platform {

namespace {

constexpr size_t kErrorKept = size_t(1) << 20;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Result<std::unique_ptr<ChildStream>> ChildStream::start(const ProcessSpec& spec) {
  ProcessSpec plain = spec;
  plain.stdin_data.reset();
  // Made before the child, so that a failure here leaves no process to kill or reap.
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    int e = errno;
    return err(std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")");
  }
  auto started = spawn_process(plain, false);
  if (!started.ok()) {
    ::close(wake);
    return err(started.error());
  }
  std::unique_ptr<ChildStream> stream(new ChildStream());
  stream->pid_ = started->pid;
  stream->out_fd_ = started->stdout_fd;
  stream->err_fd_ = started->stderr_fd;
  stream->wake_fd_ = wake;
  return stream;
}

ChildStream::~ChildStream() {
  if (!reaped_) {
    stop();
    finish();
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(wake_fd_);
}

void ChildStream::stop() {
  if (stopped_.exchange(true)) return;
  uint64_t one = 1;
  // The counter cannot overflow from one write; a failure leaves the flag,
  // which the reader checks before every wait.
  ssize_t w = ::write(wake_fd_, &one, sizeof one);
  (void)w;
}

// Reads what the error pipe holds now; false once it has ended.
bool ChildStream::pump_error() {
  char buf[8192];
  ssize_t n = ::read(err_fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    close_fd(err_fd_);
    return false;
  }
  // Bytes past the limit are still read, then dropped, so a full error pipe does not block the
  // child. With 1048000 bytes held, a read of 8192 adds only the 576 that fit.
  if (err_.size() < kErrorKept) err_.append(buf, std::min(static_cast<size_t>(n), kErrorKept - err_.size()));
  return true;
}

bool ChildStream::read_some(std::string& out) {
  while (out_fd_ >= 0 && !stopped_.load()) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {out_fd_, POLLIN, 0};
    fds[n++] = {wake_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Checked before the output, so a stop wins over data that is already waiting.
    if (fds[1].revents) return false;
    if (n == 3 && fds[2].revents) pump_error();
    if (fds[0].revents) {
      char buf[65536];
      ssize_t r = ::read(out_fd_, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        close_fd(out_fd_);
        return false;
      }
      out.append(buf, static_cast<size_t>(r));
      return true;
    }
  }
  return false;
}

int ChildStream::finish() {
  if (reaped_) return status_;
  // Must precede the loop below, which would otherwise wait for as long as a stopped child keeps
  // its error pipe open.
  if (stopped_.load()) kill_process_group(pid_);
  // Nothing more is read from standard output: closing it makes a child
  // that still writes stop at once.
  close_fd(out_fd_);
  while (err_fd_ >= 0) {
    pollfd pfd{err_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) break;
    pump_error();
  }
  close_fd(err_fd_);
  status_ = wait_process(pid_);
  reaped_ = true;
  return status_;
}

}  // namespace dravelo::platform
