#include "git_service/branches.hpp"

#include <algorithm>

#include "git_service/left_state.hpp"
#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// The non-empty lines of an output, each as Git wrote it: a branch name may
// end in white space of its own (U+3000), which is part of the name.
std::vector<std::string> nonempty_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto& line : split_lines(text))
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

// Names come from the refs under refs/heads/ with that prefix cut off: a
// detached HEAD is no branch, and a branch named like a tag keeps its name.
constexpr const char* kBranchName = "--format=%(refname:lstrip=2)";

// Whether an upstream track field ("%(upstream:track)") says the upstream
// branch is gone: Git writes "[gone]" then.
bool upstream_gone(std::string_view track) { return track.find("gone") != std::string_view::npos; }

// Checking out with a start point moves an existing branch there. That is
// only allowed when it loses nothing: the branch's commits must all be in
// the start point (a fast-forward, or no move at all).
Status check_reset_keeps_commits(const Repo& repo, const std::string& name, const std::string& start_point) {
  std::string ref = "refs/heads/" + name;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput exists, run_git(repo.git, {"rev-parse", "--verify", "--quiet", ref}, repo.dir));
  if (!exists.ok()) return ok_status();
  DRAVELO_ASSIGN_OR_RETURN(GitOutput ancestor,
                           run_git(repo.git, {"merge-base", "--is-ancestor", ref, start_point}, repo.dir));
  if (ancestor.status == 0) return ok_status();
  if (ancestor.status == 1) return err("Branch '" + name + "' has commits that are not in '" + start_point + "'");
  return git_failure(ancestor, true);
}

// Commits made on a detached HEAD that no branch, tag or remote branch holds
// would be left behind by the checkout and kept only by the reflog: the
// checkout is refused while there are any, naming them. Other refs do not
// keep them for the user: a stash entry or a bisect mark goes when that work
// is done. `start_point`, when given, is where the checked-out branch will
// point.
Status check_leaves_no_commits(const Repo& repo, const std::optional<std::string>& start_point) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput attached,
                           run_git(repo.git, {"symbolic-ref", "--quiet", "HEAD"}, repo.dir, kQuery));
  if (attached.ok()) return ok_status();
  std::vector<std::string> args{"rev-list", "--abbrev-commit", "HEAD", "--not", "--branches", "--tags", "--remotes"};
  if (start_point) args.push_back(*start_point);
  args.emplace_back("--");
  DRAVELO_ASSIGN_OR_RETURN(GitOutput left, run_git(repo.git, std::move(args), repo.dir, kQuery));
  // No commit yet, or HEAD unreadable: the checkout itself says what is wrong.
  if (!left.ok()) return ok_status();
  std::vector<std::string> ids = nonempty_lines(left.text());
  if (ids.empty()) return ok_status();
  std::string shown;
  for (size_t i = 0; i < ids.size() && i < 5; ++i) shown += (i ? ", " : "") + ids[i];
  if (ids.size() > 5) shown += ", ...";
  std::string count = std::to_string(ids.size()) + (ids.size() == 1 ? " commit" : " commits");
  return err("Checking out would leave " + count + " behind that no branch holds (" + shown +
             "): HEAD is detached. Create a branch here first to keep " + (ids.size() == 1 ? "it" : "them") + ".");
}

}  // namespace

Result<BranchList> branch_list(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput names,
                           run_checked(repo.git, {"for-each-ref", kBranchName, "refs/heads/"}, repo.dir, kQuery));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput current, run_git(repo.git, {"branch", "--show-current"}, repo.dir, kQuery));
  return BranchList{nonempty_lines(names.text()), current.line_text()};
}

Status require_head_on(const Repo& repo, const std::string& expected, std::string_view not_done) {
  // The full ref name: a short one turns into "heads/<name>" beside a tag
  // of the same name.
  DRAVELO_ASSIGN_OR_RETURN(GitOutput head, run_git(repo.git, {"symbolic-ref", "--quiet", "HEAD"}, repo.dir, kQuery));
  std::string ref = head.ok() ? head.line_text() : std::string();
  constexpr std::string_view kHeads = "refs/heads/";
  std::string current = starts_with(ref, kHeads) ? ref.substr(kHeads.size()) : std::string();
  if (!head.ok() && head.status != 1) return git_failure(head, true);
  if (current == expected) return ok_status();
  auto place = [](const std::string& branch) {
    return branch.empty() ? std::string("a detached HEAD") : "'" + branch + "'";
  };
  return err(std::string(not_done) + ": HEAD is on " + place(current) + " now, not on " + place(expected) +
             " as shown; the branch was switched outside the app. Look at the branch and try again.");
}

Status require_local_branch(const Repo& repo, const std::string& name) {
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput ref, run_git(repo.git, {"show-ref", "--verify", "--quiet", "refs/heads/" + name}, repo.dir, kQuery));
  if (ref.ok()) return ok_status();
  if (ref.status != 1) return git_failure(ref, true);
  return err("Branch '" + name + "' was deleted outside the program.", ErrorKind::NotFound);
}

bool is_protected_branch(std::string_view name, std::string_view current) {
  if (!current.empty() && name == current) return true;
  std::string lower = ascii_lower(name);
  return lower == "main" || lower == "master" || lower == "head";
}

Result<CleanupCandidates> cleanup_candidates(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(BranchList list, branch_list(repo));
  CleanupCandidates out;
  out.current = list.current;
  // Before the first commit nothing is merged into HEAD.
  DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
  if (!unborn) {
    DRAVELO_ASSIGN_OR_RETURN(
        GitOutput merged_out,
        run_checked(repo.git, {"for-each-ref", kBranchName, "--merged=HEAD", "refs/heads/"}, repo.dir, kQuery));
    for (auto& name : nonempty_lines(merged_out.text()))
      if (!is_protected_branch(name, list.current)) out.merged.push_back(std::move(name));
  }
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput tracks,
      run_checked(repo.git, {"for-each-ref", "--format=%(refname:lstrip=2)%00%(upstream:track)", "refs/heads/"},
                  repo.dir, kQuery));
  for (const auto& raw : split_lines(tracks.text())) {
    std::vector<std::string> pieces = split(raw, '\0');
    std::string name = pieces.empty() ? "" : pieces[0];
    std::string track = pieces.size() > 1 ? pieces[1] : "";
    if (name.empty() || is_protected_branch(name, list.current)) continue;
    if (!upstream_gone(track)) continue;
    out.stale.push_back(std::move(name));
  }
  std::sort(out.stale.begin(), out.stale.end());
  out.stale.erase(std::unique(out.stale.begin(), out.stale.end()), out.stale.end());
  return out;
}

Status delete_branch(const Repo& repo, const std::string& name, bool force) {
  DRAVELO_ASSIGN_OR_RETURN(BranchList list, branch_list(repo));
  if (is_protected_branch(name, list.current)) return err("Refusing to delete protected branch '" + name + "'");
  DRAVELO_TRY(run_checked(repo.git, {"branch", force ? "-D" : "-d", "--", name}, repo.dir));
  return ok_status();
}

Status create_branch(const Repo& repo, const std::string& name) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, {"branch", "--", name}, repo.dir));
  if (out.ok()) return ok_status();
  // A new branch starts at the last commit, and before the first one there
  // is none: Git only says the current branch is "not a valid object name".
  DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
  if (unborn)
    return err("Cannot create branch '" + name +
               "': this repository has no commit yet, and a branch starts at a commit. Make the first commit, "
               "then create the branch.");
  return git_failure(out, false);
}

Result<std::string> checkout_branch(const Repo& repo, const std::string& name,
                                    const std::optional<std::string>& start_point) {
  DRAVELO_TRY(refuse_during_operation(repo, "switch branches"));
  DRAVELO_TRY(check_leaves_no_commits(repo, start_point));
  std::vector<std::string> args{"checkout"};
  if (start_point) {
    DRAVELO_TRY(check_reset_keeps_commits(repo, name, *start_point));
    args.insert(args.end(), {"-B", name, *start_point});
  } else {
    args.push_back(name);
  }
  // The closing "--" makes Git read the name as a branch or commit only; a
  // name that matches a file never restores that file.
  args.emplace_back("--");
  // A checkout whose post-checkout hook fails has switched all the same.
  DRAVELO_ASSIGN_OR_RETURN(RunStart start, note_run_start(repo));
  auto run = run_git(repo.git, std::move(args), repo.dir);
  if (!run.ok()) return with_state_left(repo, start, LocalWork::Checkout, std::move(run).take_error());
  if (!run->ok()) return with_state_left(repo, start, LocalWork::Checkout, git_failure(*run, false));
  return printed_text(*run);
}

}  // namespace dravelo::git
