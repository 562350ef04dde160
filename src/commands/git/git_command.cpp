#include "commands/git/git_command.hpp"

#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Windows absolute forms: "C:\", "C:/", "\\server\share", "\\.\dev", "\\?\x".
bool is_absolute_windows_form(std::string_view p) {
  if (p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && is_sep(p[2])) return true;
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

}  // namespace

Result<fs::path> repo_folder(std::string_view path) {
  DRAVELO_ASSIGN_OR_RETURN(std::string guarded, validate_user_path(path));
  return fs::path(guarded);
}

std::string failure_text(const GitOutput& out, bool trimmed) {
  std::string text = trimmed ? out.error_text() : out.raw_error_text();
  if (!trim(text).empty()) return text;
  // Some failures are reported on standard output only (a stash that does
  // not apply cleanly): that report is then the error.
  std::string report = trimmed ? out.trimmed_text() : out.text();
  if (!trim(report).empty()) return report;
  return "Git exited with status " + std::to_string(out.status);
}

Result<GitOutput> run_checked(GitPathCache& cache, std::vector<std::string> args, const fs::path& cwd) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, std::move(args), cwd));
  if (!out.ok()) return err(failure_text(out, true));
  return out;
}

Result<GitOutput> run_checked_untrimmed(GitPathCache& cache, std::vector<std::string> args, const fs::path& cwd) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, std::move(args), cwd));
  if (!out.ok()) return err(failure_text(out, false));
  return out;
}

Result<std::string> validate_repo_relative_path(std::string_view path) {
  std::string trimmed = trim(path);
  if (trimmed.empty()) return err("File path is empty");
  if (trimmed.find('\0') != std::string::npos) return err("File path contains NUL");
  if (is_absolute_windows_form(trimmed)) return err("File path must be relative to the repository");
  size_t start = 0;
  while (start <= trimmed.size()) {
    size_t end = start;
    while (end < trimmed.size() && !is_sep(trimmed[end])) ++end;
    if (std::string_view(trimmed).substr(start, end - start) == "..") return err("File path must not contain ..");
    start = end + 1;
  }
  return trimmed;
}

Status refuse_option_like(std::string_view value, const char* message) {
  if (!value.empty() && value[0] == '-') return err(message);
  return ok_status();
}

void append(std::vector<std::string>& args, const std::vector<std::string>& values) {
  args.insert(args.end(), values.begin(), values.end());
}

}  // namespace dravelo::git
