#include "git_service/stash.hpp"

#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

std::string entry_name(uint64_t index) { return "stash@{" + std::to_string(index) + "}"; }

// The commit id of the newest stash entry, empty when there is none.
Result<std::string> stash_head(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(repo.git, {"rev-parse", "--quiet", "--verify", "refs/stash"}, repo.dir, kQuery));
  return out.ok() ? out.trimmed_text() : std::string();
}

const char* verb_of(StashAction action) {
  switch (action) {
    case StashAction::Pop: return "pop";
    case StashAction::Apply: return "apply";
    case StashAction::Drop: return "drop";
  }
  return "apply";
}

}  // namespace

Status stash_push(const Repo& repo, const std::optional<std::string>& message) {
  // A stash in the middle of a merge would drop the merge state without a
  // word; in the middle of a rebase it would stash onto its detached HEAD.
  DRAVELO_TRY(refuse_during_operation(repo, "stash"));
  std::vector<std::string> args{"stash", "push"};
  if (message && !trim(*message).empty()) args.insert(args.end(), {"-m", *message});
  DRAVELO_ASSIGN_OR_RETURN(std::string before, stash_head(repo));
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  DRAVELO_ASSIGN_OR_RETURN(std::string after, stash_head(repo));
  if (after == before) return err("No local changes to save", ErrorKind::NothingToDo);
  return ok_status();
}

Result<std::vector<std::string>> stash_list(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_checked(repo.git, {"stash", "list", "--format=%gd%x09%s"}, repo.dir, kQuery));
  std::vector<std::string> messages;
  for (const std::string& line : split_lines(out.text())) {
    if (trim(line).empty()) continue;
    size_t tab = line.find('\t');
    messages.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
  }
  return messages;
}

Status stash_entry(const Repo& repo, StashAction action, uint64_t index) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, {"stash", verb_of(action), entry_name(index)}, repo.dir));
  if (!out.ok()) return git_report_failure(out, true);
  return ok_status();
}

}  // namespace dravelo::git
