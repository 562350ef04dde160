// Commits: git_commit, git_commit_amend and git_commit_fixup. Each answers
// with the id of the new head commit and what Git and the hooks printed.
#include "commands/git/git_command.hpp"
#include "git_service/branches.hpp"
#include "git_service/commits.hpp"
#include "git_service/staging.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// The id of the new head commit, with what Git and the hooks printed.
CommandResult head_answer(const Repo& repo, const std::string& printed) {
  DRAVELO_ASSIGN_OR_RETURN(std::string head, head_id(repo));
  return with_printed(json{{"hash", head}}, printed);
}

// A message reaches Git as one argument, which ends at the first NUL: the
// rest would be dropped without a word.
Status check_message_bytes(const std::string& message) {
  if (message.find('\0') != std::string::npos) return err("Commit message contains a NUL character");
  return ok_status();
}

CommandResult commit_command(Call& c) {
  RepoArgs args(c);
  std::string message = c.args.text("message");
  auto files = c.args.opt_text_list("files");
  // The branch the caller showed the commit going to ("" for a detached HEAD).
  auto branch = c.args.opt_text("branch");
  // The staged entries the caller showed, which decided what it asked for:
  // "files" absent (everything) when there were none.
  auto staged = c.args.opt_text_list("staged");
  // The unstaged and untracked rows the caller showed, when the commit
  // stages every change ("files" absent).
  ShownArgs shown(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  // Git refuses a blank message anyway; refusing it here keeps the staging
  // step from changing the index for a commit that cannot happen.
  if (trim(message).empty()) return err("Commit message is empty");
  DRAVELO_TRY(check_message_bytes(message));
  if (branch) DRAVELO_TRY(require_head_on(repo, *branch, "Not committed"));
  if (staged) DRAVELO_TRY(require_staged_as_shown(repo, *staged));
  // Committing every change commits the rows shown, as Stage all stages them.
  std::optional<ShownReach> reach;
  if (shown.given() && !files) {
    DRAVELO_ASSIGN_OR_RETURN(reach, shown.reach(repo, ShownLists::Changes, WhenChanged::Take));
  }
  DRAVELO_ASSIGN_OR_RETURN(std::string printed, commit_changes(repo, message, files, reach ? &*reach : nullptr));
  DRAVELO_ASSIGN_OR_RETURN(std::string head, head_id(repo));
  json answer{{"hash", head}};
  if (reach) add_left_alone(answer, *reach);
  return with_printed(std::move(answer), printed);
}

CommandResult amend_command(Call& c) {
  RepoArgs args(c);
  auto message = c.args.opt_text("message");
  // What the caller showed being rewritten: the branch ("" for a detached
  // HEAD) and the last commit's id.
  auto branch = c.args.opt_text("branch");
  auto head = c.args.opt_text("head");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  if (message) DRAVELO_TRY(check_message_bytes(*message));
  if (branch) DRAVELO_TRY(require_head_on(repo, *branch, "Not amended"));
  if (head) DRAVELO_TRY(require_head_is(repo, *head));
  DRAVELO_ASSIGN_OR_RETURN(std::string printed, amend_commit(repo, message));
  return head_answer(repo, printed);
}

CommandResult fixup_command(Call& c) {
  RepoArgs args(c);
  std::string sha = c.args.text("sha");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(validate_commit_sha(sha));
  DRAVELO_ASSIGN_OR_RETURN(std::string printed, fixup_commit(repo, sha));
  return head_answer(repo, printed);
}

}  // namespace

void register_commit_commands(CommandTable& table) {
  table.add("git_commit", Shape::Inline, commit_command);
  table.add("git_commit_amend", Shape::Sync, amend_command);
  table.add("git_commit_fixup", Shape::Sync, fixup_command);
}

}  // namespace dravelo::git
