// Commits: git_commit, git_commit_amend and git_commit_fixup. Each answers
// with the id of the new head commit.
#include "commands/git/git_command.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// The id of HEAD; the query's exit status is not examined, so a failure
// gives an empty id.
CommandResult head_answer(GitPathCache& cache, const fs::path& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput head, run_git(cache, {"rev-parse", "HEAD"}, repo));
  return JsonText(json{{"hash", head.trimmed_text()}});
}

CommandResult commit_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string message = c.args.text("message");
  auto files = c.args.opt_text_list("files");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  // Git refuses a blank message anyway; refusing it here keeps the staging
  // step from changing the index for a commit that cannot happen.
  if (trim(message).empty()) return err("Commit message is empty");
  GitPathCache& cache = state.git_path_cache;
  // Staging a file with conflict markers would mark it resolved: while any
  // conflict is open nothing is staged or committed.
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> unmerged, unmerged_paths(cache, repo));
  if (!unmerged.empty()) {
    std::string names;
    for (const auto& name : unmerged) names += (names.empty() ? "" : ", ") + name;
    return err("Cannot commit: resolve the conflicts in these files first: " + names);
  }
  // Absent: stage everything; a list: stage those files; an empty list:
  // commit what is already staged.
  if (!files) {
    DRAVELO_TRY(run_checked_untrimmed(cache, {"add", "-A"}, repo));
  } else if (!files->empty()) {
    std::vector<std::string> args{"add"};
    append_paths(args, expand_entries(repo, *files));
    DRAVELO_TRY(run_checked_untrimmed(cache, std::move(args), repo));
  }
  DRAVELO_TRY(run_checked_untrimmed(cache, {"commit", "-m", message}, repo));
  return head_answer(cache, repo);
}

CommandResult amend_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto message = c.args.opt_text("message");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  GitPathCache& cache = state.git_path_cache;
  // A blank message keeps the old one.
  if (message && !trim(*message).empty())
    DRAVELO_TRY(run_checked(cache, {"commit", "--amend", "-m", *message}, repo));
  else
    DRAVELO_TRY(run_checked(cache, {"commit", "--amend", "--no-edit"}, repo));
  return head_answer(cache, repo);
}

CommandResult fixup_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string sha = c.args.text("sha");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(validate_commit_sha(sha));
  GitPathCache& cache = state.git_path_cache;
  DRAVELO_TRY(run_checked(cache, {"commit", "--fixup=" + sha}, repo));
  return head_answer(cache, repo);
}

}  // namespace

void register_commit_commands(CommandTable& table) {
  table.add("git_commit", Shape::Inline, commit_command);
  table.add("git_commit_amend", Shape::Sync, amend_command);
  table.add("git_commit_fixup", Shape::Sync, fixup_command);
}

}  // namespace dravelo::git
