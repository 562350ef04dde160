#include "git_service/history.hpp"

#include <vector>

#include "git_service/left_state.hpp"
#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// Fields of a commit line, after the graph: mark, id, author, date, subject.
constexpr const char* kLogFormat = "--pretty=format:%m%x1f%H%x1f%an%x1f%ad%x1f%s";

}  // namespace

Result<JsonText> git_log(const Repo& repo, const LogQuery& query) {
  std::vector<std::string> args{"log",          "--graph", "--decorate", "-n" + std::to_string(query.count),
                                "--date=short", kLogFormat};
  if (query.range) {
    std::string trimmed = trim(*query.range);
    // A range is a revision, never an option.
    if (!trimmed.empty()) args.insert(args.end(), {"--end-of-options", trimmed});
  }
  if (query.file) append_paths(args, {*query.file});
  if (!query.range) {
    std::vector<std::string> walk_args = args;
    walk_args[3] = "-n" + std::to_string(kMaxLogCount);
    if (auto page =
            log_walk_cache(repo.git)->page(repo.git, repo.dir, query.file, query.count, walk_args, query.continuation))
      return std::move(*page);
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, std::move(args), repo.dir, kPlainQuery));
  if (!out.ok()) {
    // A branch without commits has no history yet: an empty page.
    DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
    if (unborn && !query.range) return parse_log_output("");
    return git_failure(out, true);
  }
  return parse_log_output(out.text());
}

Result<bool> is_merge_commit(GitContext& git, const std::filesystem::path& repo, const std::string& sha) {
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out, run_git(git, {"rev-parse", "--verify", "--quiet", "--end-of-options", sha + "^2"}, repo, kQuery));
  return out.ok();
}

JsonText parse_log_output(std::string_view text) {
  // Written straight to JSON text: a page of history is thousands of small
  // records, and building a document first would cost more than parsing.
  LogEntryWriter writer;
  std::vector<std::string> entries;
  for (const std::string& line : split_lines(text)) writer.take_line(line, entries);
  return log_answer(entries, entries.size());
}

namespace {

// A commit id as the user reads it.
std::string short_id(const std::string& sha) { return sha.substr(0, 7); }

// Whether `sha` is already part of the checked-out branch; unknown counts
// as no.
bool in_current_branch(const Repo& repo, const std::string& sha) {
  auto out = run_git(repo.git, {"merge-base", "--is-ancestor", sha, "HEAD"}, repo.dir, kQuery);
  return out.ok() && out->status == 0;
}

// A cherry-pick that stopped with nothing to commit: the commit's changes
// were already there. No conflict is open and the index is still HEAD.
Result<bool> stopped_empty(const Repo& repo) {
  if (operation_in_progress(repo.dir) != Operation::CherryPick) return false;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput unmerged, run_git(repo.git, {"ls-files", "--unmerged"}, repo.dir, kQuery));
  if (!unmerged.ok() || !unmerged.out.empty()) return false;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput staged,
                           run_git(repo.git, {"diff", "--cached", "--quiet", "HEAD", "--"}, repo.dir, kQuery));
  return staged.status == 0;
}

}  // namespace

Result<std::string> pick_commit(const Repo& repo, const std::string& sha, bool revert) {
  // A pick or revert in the middle of another operation would fail or mix
  // into it; and a cherry-pick found stopped below is then surely this one.
  DRAVELO_TRY(refuse_during_operation(repo, revert ? "revert" : "cherry-pick"));
  // The picked commit's message is kept as it is, whatever commit.cleanup
  // says (its "strip" would empty "#42 fix crash").
  std::vector<std::string> args = revert ? std::vector<std::string>{"revert", "--no-edit", "--cleanup=verbatim"}
                                         : std::vector<std::string>{"cherry-pick", "--cleanup=verbatim"};
  // A merge is reverted against its first parent: the new commit takes out
  // what the merge brought into the branch, the changes History shows for it.
  if (revert) {
    DRAVELO_ASSIGN_OR_RETURN(bool merge, is_merge_commit(repo.git, repo.dir, sha));
    if (merge) args.insert(args.end(), {"-m", "1"});
  }
  args.push_back(sha);
  const LocalWork work = revert ? LocalWork::Revert : LocalWork::CherryPick;
  DRAVELO_ASSIGN_OR_RETURN(RunStart start, note_run_start(repo));
  auto run = run_git(repo.git, std::move(args), repo.dir);
  if (!run.ok()) return with_state_left(repo, start, work, std::move(run).take_error());
  GitOutput out = std::move(run).value();
  if (out.ok()) return printed_text(out);
  if (!revert) {
    // The commit's changes are on the branch already: History lists the
    // current branch, so its own commits are offered too, and another
    // commit may have brought the same change. Git stops with an empty pick
    // in progress; it is skipped, leaving everything as it was. (A commit of
    // the branch that was reverted since applies again as usual.)
    DRAVELO_ASSIGN_OR_RETURN(bool empty, stopped_empty(repo));
    if (empty) {
      DRAVELO_TRY(run_checked(repo.git, {"cherry-pick", "--skip"}, repo.dir));
      std::string what = in_current_branch(repo, sha) ? "Commit " + short_id(sha) + " is"
                                                      : "The changes of commit " + short_id(sha) + " are";
      return err(what + " already on the current branch: cherry-picking it changes nothing. Nothing was changed.");
    }
  }
  return with_state_left(repo, start, work, git_report_failure(out, true));
}

}  // namespace dravelo::git
