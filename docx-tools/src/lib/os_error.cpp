/*
 * Wraps POSIX file calls so that interrupted and partial transfers are handled in one place. The
 * descriptor functions return 0 or an errno value, which read_whole_file turns into text with
 * os_error_text.
 */
#include "os_error.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace docx {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

// Appends to `out`, so what was read before an error stays there.
int read_all_fd(int fd, std::string& out) {
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

int write_all_fd(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      // A write may take only part of the data; the loop goes on with the remainder.
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

FileRead read_whole_file(const std::string& path) {
  FileRead r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.error = os_error_text(errno);
    return r;
  }
  int err = read_all_fd(fd, r.bytes);
  ::close(fd);
  if (err != 0) {
    // A failed read leaves no partial content for the caller.
    r.bytes.clear();
    r.error = os_error_text(err);
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace docx
