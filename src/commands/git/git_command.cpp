#include "commands/git/git_command.hpp"

#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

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

Status refuse_option_like(std::string_view value, const char* message) {
  if (!value.empty() && value[0] == '-') return err(message);
  return ok_status();
}

void append(std::vector<std::string>& args, const std::vector<std::string>& values) {
  args.insert(args.end(), values.begin(), values.end());
}

}  // namespace dravelo::git
