// Text of an operating-system error, in the form the tools print it.
#pragma once

#include <string>

namespace docx {

// "No such file or directory (os error 2)".
std::string os_error_text(int err);

// Reads a whole file into memory. On failure the error is os_error_text(errno).
struct FileRead {
  bool ok = false;
  std::string bytes;
  std::string error;
};
FileRead read_whole_file(const std::string& path);

// Reads a descriptor to its end. Returns 0 or the errno of the failed read.
int read_all_fd(int fd, std::string& out);

// Writes all of `data` to `fd`, retrying short writes. Returns 0 or errno.
int write_all_fd(int fd, const char* data, size_t size);

}  // namespace docx
