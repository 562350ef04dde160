#include "lib/path_guard.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/text.hpp"

namespace dravelo {

namespace {

constexpr const char* kBlocked = "Path is in a blocked system directory";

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

const char* kLinuxSystemTrees[] = {"/proc",    "/sys",         "/dev",         "/boot",     "/etc",     "/bin",
                                   "/sbin",    "/lib",         "/lib32",       "/lib64",    "/usr/bin", "/usr/sbin",
                                   "/usr/lib", "/usr/libexec", "/usr/include", "/usr/share"};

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

// A path written the Windows way: a drive letter, or backslashes. Only such
// a path can name a Windows system folder; on Linux "windows" is an
// ordinary folder name (~/src/windows/app).
bool is_windows_form(std::string_view path) { return is_drive(path) || path.find('\\') != std::string_view::npos; }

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
  // Only a whole ".." component climbs out of a folder; a name such as
  // "my..repo" is an ordinary name.
  for (const auto& part : split(rebuilt, '\\'))
    if (part == "..") return err("Path must not contain .. segments");
  if (is_windows_form(path)) {
    std::string lower = ascii_lower(rebuilt);
    for (const char* pattern : {"\\windows\\", "\\program files\\", "\\program files (x86)\\"}) {
      if (lower.find(pattern) != std::string::npos) return err(kBlocked);
    }
  }
  if (in_linux_system_tree(path)) return err(kBlocked);
  // Where the path really leads, its links followed as far as they exist: a
  // link to a system folder (or into one) is judged as that folder. A path
  // that cannot be resolved (a loop of links) fails wherever it is used.
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    std::filesystem::path resolved = ec ? std::filesystem::path() : std::filesystem::weakly_canonical(absolute, ec);
    if (!ec && in_linux_system_tree(resolved.string())) return err(kBlocked);
  }
  return std::string(path);
}

bool in_blocked_system_tree(std::string_view resolved_path) { return in_linux_system_tree(resolved_path); }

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

namespace {

// Windows absolute forms: "C:\", "C:/", "\\server\share", "\\.\dev", "\\?\x".
bool is_absolute_windows_form(std::string_view p) {
  if (p.size() >= 3 && is_drive(p) && is_sep(p[2])) return true;
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    std::string_view rest = p.substr(2);
    if (rest.size() >= 2 && (rest[0] == '.' || rest[0] == '?') && is_sep(rest[1])) return true;
    size_t server_end = 0;
    while (server_end < rest.size() && !is_sep(rest[server_end])) ++server_end;
    if (server_end == 0 || server_end >= rest.size()) return false;
    return server_end + 1 < rest.size() && !is_sep(rest[server_end + 1]);
  }
  return false;
}

// The parts of a relative path; both slashes separate, so a Windows-form
// ".." is caught as well.
std::vector<std::string_view> relative_parts(std::string_view rel) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || is_sep(rel[i])) {
      parts.push_back(rel.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The name parts of a path, without the root, "." and empty parts.
std::vector<std::string> name_parts(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p.relative_path()) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    out.push_back(std::move(s));
  }
  return out;
}

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (path.root_path() != root.root_path()) return false;
  auto inner = name_parts(path);
  auto outer = name_parts(root);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace

// Where a chain of symbolic links ends, resolved as far as it exists.
std::optional<std::filesystem::path> final_link_destination(const std::filesystem::path& link) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path current = link;
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return fs::weakly_canonical(current, ec);
    fs::path dest = fs::read_symlink(current, ec);
    if (ec) return std::nullopt;
    current = dest.is_absolute() ? dest : current.parent_path() / dest;
  }
  return std::nullopt;
}

Result<std::string> validate_repo_relative_path(std::string_view path) {
  // Blanks at either end are part of the name (" notes.txt" is a file of
  // its own); only a name of blanks alone is empty.
  if (trim(path).empty()) return err("File path is empty");
  std::string name(path);
  if (name.find('\0') != std::string::npos) return err("File path contains NUL");
  if (is_absolute_windows_form(name)) return err("File path must be relative to the repository");
  for (auto part : relative_parts(name))
    if (part == "..") return err("File path must not contain ..");
  return name;
}

Status validate_commit_sha(std::string_view sha) {
  if (sha.size() < 4) return err("Invalid commit SHA");
  for (char c : sha) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return err("Invalid commit SHA");
  }
  return ok_status();
}

std::string repo_relative_name(std::string_view relative) {
  return trim(relative).empty() ? std::string() : std::string(relative);
}

Result<std::filesystem::path> resolve_repo_path(std::string_view repo_path,
                                                const std::optional<std::string>& relative_path) {
  namespace fs = std::filesystem;
  constexpr const char* kEscapes = "Path escapes repository root";
  DRAVELO_ASSIGN_OR_RETURN(std::string repo_text, validate_user_path(repo_path));
  fs::path repo(repo_text);
  std::error_code ec;
  fs::path root = fs::canonical(repo, ec);
  if (ec) root = repo;

  fs::path target = repo;
  std::string rel = relative_path ? repo_relative_name(*relative_path) : std::string();
  // The name as the page has it carries any bytes that are not UTF-8.
  rel = text_to_bytes(std::move(rel));
  if (!rel.empty()) {
    if (rel.find('\0') != std::string::npos) return err("Invalid path");
    if (is_sep(rel[0]) || is_drive(rel)) return err("Absolute paths are not allowed");
    for (auto part : relative_parts(rel))
      if (part == "..") return err("Path must not contain .. segments");
    target = repo / rel;
  }

  fs::path canonical = fs::canonical(target, ec);
  if (!ec) {
    if (!lies_within(canonical, root)) return err(kEscapes);
    return target;
  }
  // Not there yet. A symbolic link that dangles must not lead out either:
  // writing through it would create its target.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    auto dest = final_link_destination(target);
    if (!dest || !lies_within(*dest, root)) return err(kEscapes);
  }
  return target;
}

}  // namespace dravelo
