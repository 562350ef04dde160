#include "lib/path_guard.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/text.hpp"

namespace dravelo {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_drive(std::string_view s) {
  return s.size() >= 2 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) && s[1] == ':';
}

// Splits off a Windows path prefix (verbatim, device, UNC, drive). Returns the
// prefix text and whether only "\" separates after a verbatim prefix.
std::string_view split_prefix(std::string_view p, bool& verbatim) {
  verbatim = false;
  auto take_component = [](std::string_view s, size_t from, bool any_sep) {
    size_t i = from;
    while (i < s.size() && !(any_sep ? is_sep(s[i]) : s[i] == '\\')) ++i;
    return i;
  };
  if (p.substr(0, 4) == "\\\\?\\") {
    verbatim = true;
    std::string_view rest = p.substr(4);
    if (rest.substr(0, 4) == "UNC\\") {
      size_t a = take_component(p, 8, false);
      size_t b = a < p.size() ? take_component(p, a + 1, false) : a;
      return p.substr(0, b);
    }
    if (is_drive(rest)) return p.substr(0, 6);
    return p.substr(0, take_component(p, 4, false));
  }
  if (p.substr(0, 4) == "\\\\.\\") return p.substr(0, take_component(p, 4, true));
  if (p.size() > 2 && is_sep(p[0]) && is_sep(p[1]) && !is_sep(p[2])) {
    size_t a = take_component(p, 2, true);
    if (a >= p.size()) return p;  // "\\server" without a share is a plain path
    size_t b = take_component(p, a + 1, true);
    return p.substr(0, b);
  }
  if (is_drive(p)) return p.substr(0, 2);
  return {};
}

const char* kLinuxSystemTrees[] = {"/proc", "/sys", "/dev", "/boot", "/etc", "/bin", "/sbin",
                                   "/lib", "/lib32", "/lib64", "/usr/bin", "/usr/sbin", "/usr/lib",
                                   "/usr/libexec", "/usr/include", "/usr/share"};

bool in_linux_system_tree(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  // Lexical normalisation: collapse separators and "." parts (".." is refused earlier).
  std::string norm;
  for (const auto& part : split(path, '/')) {
    if (part.empty() || part == ".") continue;
    norm += '/';
    norm += part;
  }
  if (norm.empty()) norm.push_back('/');
  for (const char* tree : kLinuxSystemTrees) {
    std::string_view t(tree);
    if (norm == t || (starts_with(norm, t) && norm[t.size()] == '/')) return true;
  }
  return false;
}

}  // namespace

std::string rebuild_path_components(std::string_view path) {
  bool verbatim = false;
  std::string_view prefix = split_prefix(path, verbatim);
  std::string_view rest = path.substr(prefix.size());
  bool rooted = !rest.empty() && (verbatim ? rest[0] == '\\' : is_sep(rest[0]));
  std::vector<std::string_view> parts;
  size_t i = 0;
  bool first = true;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !(verbatim ? rest[j] == '\\' : is_sep(rest[j]))) ++j;
    std::string_view part = rest.substr(i, j - i);
    // A leading "." survives only in a path with neither prefix nor root.
    bool keep_dot = first && j > 0 && i == 0 && part == "." && prefix.empty() && !rooted;
    if (!part.empty() && (part != "." || keep_dot)) parts.push_back(part);
    first = false;
    i = j + 1;
  }
  std::string out(prefix);
  for (auto& c : out)
    if (c == '/' && !verbatim) c = '\\';
  if (rooted) out += '\\';
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  return out;
}

Result<std::string> validate_user_path(std::string_view path) {
  std::string rebuilt = rebuild_path_components(path);
  if (rebuilt.find("..") != std::string::npos) return err("Path must not contain .. segments");
  std::string lower = ascii_lower(rebuilt);
  for (const char* pattern : {"\\windows\\", "\\program files\\", "\\program files (x86)\\"}) {
    if (lower.find(pattern) != std::string::npos) return err("Path is in a blocked system directory");
  }
  if (in_linux_system_tree(path)) return err("Path is in a blocked system directory");
  return std::string(path);
}

Result<std::filesystem::path> resolve_optional_path(const std::optional<std::string>& path) {
  if (path) {
    DRAVELO_ASSIGN_OR_RETURN(std::string p, validate_user_path(*path));
    return std::filesystem::path(p);
  }
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return err(os_error_text(ec.value()));
  return cwd;
}

Status validate_repo_relative_path(std::string_view path) {
  if (path.empty()) return err("Invalid file path");
  bool verbatim = false;
  if (!split_prefix(path, verbatim).empty()) return err("Absolute paths are not allowed");
  if (is_sep(path[0]) && path.size() > 1 && is_sep(path[1])) return err("Absolute paths are not allowed");
  for (const auto& part : split(std::string(path), '/')) {
    for (const auto& sub : split(part, '\\')) {
      if (sub == "..") return err("Path must not contain .. segments");
    }
  }
  return ok_status();
}

Status validate_commit_sha(std::string_view sha) {
  if (sha.size() < 4) return err("Invalid commit SHA");
  for (char c : sha) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return err("Invalid commit SHA");
  }
  return ok_status();
}

Result<std::filesystem::path> resolve_repo_path(const std::filesystem::path& repo, std::string_view relative) {
  namespace fs = std::filesystem;
  bool verbatim = false;
  if (!relative.empty() && (is_sep(relative[0]) || !split_prefix(relative, verbatim).empty()))
    return err("Path must be relative to the repository");
  fs::path joined = repo;
  for (const auto& part : split(std::string(relative), '/')) {
    for (const auto& sub : split(part, '\\')) {
      if (sub == "..") return err("Path must not contain .. segments");
      if (sub.empty() || sub == ".") continue;
      joined /= sub;
    }
  }
  // A symbolic link at the end of the path must not lead out of the
  // repository, even when it dangles (a write would create its target).
  std::error_code ec;
  fs::path root = fs::weakly_canonical(repo, ec);
  fs::path current = joined;
  for (int hops = 0; fs::is_symlink(fs::symlink_status(current, ec)); ++hops) {
    if (hops >= 40) return err("Path leads outside the repository");
    fs::path target = fs::read_symlink(current, ec);
    if (ec) return err("Path leads outside the repository");
    current = target.is_absolute() ? target : current.parent_path() / target;
    fs::path resolved = fs::weakly_canonical(current, ec);
    auto rel = resolved.lexically_relative(root);
    if (ec || rel.empty() || *rel.begin() == "..") return err("Path leads outside the repository");
  }
  return joined;
}

}  // namespace dravelo
