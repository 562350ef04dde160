#include "git_service/commits.hpp"

#include "git_service/staging.hpp"
#include "git_service/status.hpp"
#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

Result<std::vector<std::string>> unmerged_paths(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, {"ls-files", "--unmerged", "-z"}, repo.dir, kQuery));
  // Records "<mode> <id> <stage>\t<path>", one per stage of each path.
  std::vector<std::string> paths;
  for (const auto& record : split(out.text(), '\0')) {
    size_t tab = record.find('\t');
    if (tab == std::string::npos) continue;
    std::string path = record.substr(tab + 1);
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
  }
  return paths;
}

Result<std::string> head_id(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput head, run_git(repo.git, {"rev-parse", "HEAD"}, repo.dir));
  return head.trimmed_text();
}

Status commit_changes(const Repo& repo, const std::string& message,
                      const std::optional<std::vector<std::string>>& files) {
  DRAVELO_TRY(refuse_commit_during_operation(repo));
  // Staging a file with conflict markers would mark it resolved: while any
  // conflict is open nothing is staged or committed.
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> unmerged, unmerged_paths(repo));
  if (!unmerged.empty()) {
    std::string names;
    for (const auto& name : unmerged) names += (names.empty() ? "" : ", ") + name;
    return err("Cannot commit: resolve the conflicts in these files first: " + names, ErrorKind::Unmerged);
  }
  if (!files) {
    DRAVELO_TRY(add_to_index(repo, {"add", "-A"}, false));
  } else if (!files->empty()) {
    std::vector<std::string> args{"add"};
    DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, status_entry_paths(repo.git, repo.dir, *files));
    append_paths(args, paths);
    DRAVELO_TRY(add_to_index(repo, std::move(args), false));
  }
  DRAVELO_TRY(run_checked_untrimmed(repo.git, {"commit", "-m", message}, repo.dir));
  return ok_status();
}

Status amend_commit(const Repo& repo, const std::optional<std::string>& message) {
  DRAVELO_TRY(refuse_commit_during_operation(repo));
  if (message && !trim(*message).empty())
    DRAVELO_TRY(run_checked(repo.git, {"commit", "--amend", "-m", *message}, repo.dir));
  else
    DRAVELO_TRY(run_checked(repo.git, {"commit", "--amend", "--no-edit"}, repo.dir));
  return ok_status();
}

Status fixup_commit(const Repo& repo, const std::string& sha) {
  DRAVELO_TRY(refuse_commit_during_operation(repo));
  DRAVELO_TRY(run_checked(repo.git, {"commit", "--fixup=" + sha}, repo.dir));
  return ok_status();
}

}  // namespace dravelo::git
