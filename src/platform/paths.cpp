/*
 * Finds the program's own location, the user's folders and executables on PATH, asking the
 * environment and system afresh on each call; what can't be found comes back as nullopt or an
 * empty list.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace dravelo::platform {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<fs::path> executable_dir() {
  auto p = executable_path();
  if (!p) return std::nullopt;
  return p->parent_path();
}

std::optional<fs::path> home_dir() {
  // An empty HOME counts as unset, so the password entry of the real user id decides.
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x) / kAppId;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kAppId;
}

std::vector<fs::path> find_on_search_path(const std::string& program) {
  std::vector<fs::path> out;
  if (program.empty() || program.find('/') != std::string::npos) return out;
  const char* path = std::getenv("PATH");
  if (!path) return out;
  std::string all(path);
  size_t start = 0;
  // With "/a:/b" (size 5) start goes 0, 3, 6: the last entry ends at the size, so end + 1 passes
  // it and stops the loop.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    fs::path candidate = fs::path(dir) / program;
    struct stat st;
    // A searchable directory passes X_OK too, hence the regular file test; stat follows symlinks,
    // so a link to a program counts.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      out.push_back(candidate);
  }
  return out;
}

std::optional<fs::path> find_program(const std::string& program) {
  auto all = find_on_search_path(program);
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace dravelo::platform
