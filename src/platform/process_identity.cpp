#include "platform/process_identity.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace dravelo::platform {

namespace {

// The whole of a small /proc file, or nothing.
std::optional<std::string> read_proc_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// The fields of /proc/<pid>/stat after the command name, which may hold any
// character, ')' included: they start after the last ')'.
std::optional<std::string> stat_fields(int pid) {
  auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 > stat->size()) return std::nullopt;
  return stat->substr(close + 2);
}

}  // namespace

std::optional<unsigned long long> process_start_ticks(int pid) {
  if (pid <= 0) return std::nullopt;
  auto fields = stat_fields(pid);
  if (!fields) return std::nullopt;
  // "<state> <ppid> ...": the start time is the 20th field from the state.
  size_t pos = 0;
  for (int i = 0; i < 19; ++i) {
    pos = fields->find(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
  }
  char* end = nullptr;
  unsigned long long ticks = std::strtoull(fields->c_str() + pos, &end, 10);
  if (end == fields->c_str() + pos) return std::nullopt;
  return ticks;
}

bool process_with_environment_entry(std::string_view entry) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return false;
  bool found = false;
  while (!found) {
    struct dirent* e = ::readdir(dir);
    if (!e) break;
    const char* name = e->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    auto fields = stat_fields(std::atoi(name));
    // A zombie has ended; only its exit status is left.
    if (!fields || fields->empty() || (*fields)[0] == 'Z') continue;
    auto environment = read_proc_file(std::string("/proc/") + name + "/environ");
    if (!environment) continue;
    // "NAME=value\0NAME=value\0...".
    for (size_t start = 0; start < environment->size();) {
      size_t end = environment->find('\0', start);
      if (end == std::string::npos) end = environment->size();
      if (std::string_view(*environment).substr(start, end - start) == entry) {
        found = true;
        break;
      }
      start = end + 1;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace dravelo::platform
