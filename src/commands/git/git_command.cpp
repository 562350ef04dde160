#include "commands/git/git_command.hpp"

#include <sys/stat.h>

#include "git_service/pathspec.hpp"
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

std::string report_failure_text(const GitOutput& out, bool trimmed) {
  std::string report = without_progress(out.text());
  std::string errors = without_progress(out.raw_error_text());
  std::string text = report;
  if (!text.empty() && !errors.empty()) text += '\n';
  text += errors;
  if (text.empty()) return "Git exited with status " + std::to_string(out.status);
  if (!trimmed) text += '\n';
  return text;
}

Result<GitOutput> run_checked(GitPathCache& cache, std::vector<std::string> args, const fs::path& cwd,
                              const GitRunOptions& options) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, std::move(args), cwd, options));
  if (!out.ok()) return err(failure_text(out, true));
  return out;
}

Result<GitOutput> run_checked_untrimmed(GitPathCache& cache, std::vector<std::string> args, const fs::path& cwd,
                                        const GitRunOptions& options) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, std::move(args), cwd, options));
  if (!out.ok()) return err(failure_text(out, false));
  return out;
}

std::vector<std::string> expand_entries(const fs::path& repo, const std::vector<std::string>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) {
    struct stat st;
    bool exists = ::lstat((repo / entry).c_str(), &st) == 0;
    for (auto& path : entry_paths(entry, exists)) paths.push_back(std::move(path));
  }
  return paths;
}

void append_paths(std::vector<std::string>& args, const std::vector<std::string>& paths) {
  args.emplace_back("--");
  for (const auto& path : paths) args.push_back(literal_pathspec(path));
}

Result<std::vector<std::string>> unmerged_paths(GitPathCache& cache, const fs::path& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(cache, {"ls-files", "--unmerged", "-z"}, repo, kQuery));
  // Records "<mode> <id> <stage>\t<path>", one per stage of each path.
  std::vector<std::string> paths;
  for (const auto& record : split(out.out, '\0')) {
    size_t tab = record.find('\t');
    if (tab == std::string::npos) continue;
    std::string path = record.substr(tab + 1);
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
  }
  return paths;
}

Status refuse_option_like(std::string_view value, const char* message) {
  if (!value.empty() && value[0] == '-') return err(message);
  return ok_status();
}

void append(std::vector<std::string>& args, const std::vector<std::string>& values) {
  args.insert(args.end(), values.begin(), values.end());
}

}  // namespace dravelo::git
