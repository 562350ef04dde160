// Local branches: list, clean-up candidates, delete, create and checkout.
#include <algorithm>

#include "commands/git/git_command.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

struct BranchList {
  std::vector<std::string> branches;
  std::string current;
};

// The trimmed non-empty lines of an output.
std::vector<std::string> nonempty_lines(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& line : split_lines(text)) {
    std::string t = trim(line);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Both queries ignore Git's exit status: outside a repository the lists are
// simply empty.
// Names come from the refs under refs/heads/ with that prefix cut off: a
// detached HEAD is no branch, and a branch named like a tag keeps its name.
constexpr const char* kBranchName = "--format=%(refname:lstrip=2)";

Result<BranchList> branch_list(GitPathCache& cache, const fs::path& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput names, run_git(cache, {"for-each-ref", kBranchName, "refs/heads/"}, repo, kQuery));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput current, run_git(cache, {"branch", "--show-current"}, repo, kQuery));
  return BranchList{nonempty_lines(names.text()), current.trimmed_text()};
}

CommandResult list_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(BranchList list, branch_list(state.git_path_cache, repo));
  return JsonText(json{{"branches", list.branches}, {"current", list.current}});
}

CommandResult cleanup_candidates_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  GitPathCache& cache = state.git_path_cache;
  DRAVELO_ASSIGN_OR_RETURN(BranchList list, branch_list(cache, repo));

  DRAVELO_ASSIGN_OR_RETURN(GitOutput merged_out,
                           run_checked(cache, {"for-each-ref", kBranchName, "--merged=HEAD", "refs/heads/"}, repo, kQuery));
  std::vector<std::string> merged;
  for (auto& name : nonempty_lines(merged_out.text()))
    if (!is_protected_branch(name, list.current)) merged.push_back(std::move(name));

  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput tracks,
      run_checked(cache, {"for-each-ref", "--format=%(refname:lstrip=2)%00%(upstream:track)", "refs/heads/"}, repo,
                  kQuery));
  std::vector<std::string> stale;
  for (const auto& raw : split_lines(tracks.text())) {
    std::vector<std::string> pieces = split(trim(raw), '\0');
    std::string name = pieces.empty() ? "" : trim(pieces[0]);
    std::string track = pieces.size() > 1 ? pieces[1] : "";
    if (name.empty() || is_protected_branch(name, list.current)) continue;
    // Git writes "[gone]" when the upstream branch no longer exists.
    if (track.find("gone") == std::string::npos) continue;
    stale.push_back(std::move(name));
  }
  std::sort(stale.begin(), stale.end());
  stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
  return JsonText(json{{"current", list.current}, {"merged", merged}, {"stale", stale}});
}

// Why a branch name cannot be used, or nothing when it can.
Status check_branch_name(const std::string& name) {
  if (name.empty()) return err("Branch name is empty");
  if (name.find('\0') != std::string::npos || name.find("..") != std::string::npos || name[0] == '-' ||
      name.find_first_of(" \\\t\n\r") != std::string::npos)
    return err("Invalid branch name");
  return ok_status();
}

CommandResult delete_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string raw_name = c.args.text("name");
  bool force = c.args.opt_bool("force").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::string name = trim(raw_name);
  DRAVELO_TRY(check_branch_name(name));
  GitPathCache& cache = state.git_path_cache;
  DRAVELO_ASSIGN_OR_RETURN(BranchList list, branch_list(cache, repo));
  if (is_protected_branch(name, list.current)) return err("Refusing to delete protected branch '" + name + "'");
  DRAVELO_TRY(run_checked(cache, {"branch", force ? "-D" : "-d", "--", name}, repo));
  return JsonText();
}

CommandResult create_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string name = c.args.text("name");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(refuse_option_like(name, "Invalid branch name"));
  DRAVELO_TRY(run_checked_untrimmed(state.git_path_cache, {"branch", "--", name}, repo));
  return JsonText(json{{"name", name}});
}

// Checking out with a start point moves an existing branch there. That is
// only allowed when it loses nothing: the branch's commits must all be in
// the start point (a fast-forward, or no move at all).
Status check_reset_keeps_commits(GitPathCache& cache, const fs::path& repo, const std::string& name,
                                 const std::string& start_point) {
  std::string ref = "refs/heads/" + name;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput exists, run_git(cache, {"rev-parse", "--verify", "--quiet", ref}, repo));
  if (!exists.ok()) return ok_status();
  DRAVELO_ASSIGN_OR_RETURN(GitOutput ancestor,
                           run_git(cache, {"merge-base", "--is-ancestor", ref, start_point}, repo));
  if (ancestor.status == 0) return ok_status();
  if (ancestor.status == 1)
    return err("Branch '" + name + "' has commits that are not in '" + start_point + "'");
  return err(failure_text(ancestor, true));
}

CommandResult checkout_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string name = c.args.text("name");
  auto start_point = c.args.opt_text("startPoint");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(refuse_option_like(name, "Invalid branch name"));
  GitPathCache& cache = state.git_path_cache;
  std::vector<std::string> args{"checkout"};
  if (start_point) {
    DRAVELO_TRY(refuse_option_like(*start_point, "Invalid start point"));
    DRAVELO_TRY(check_reset_keeps_commits(cache, repo, name, *start_point));
    args.insert(args.end(), {"-B", name, *start_point});
  } else {
    args.push_back(name);
  }
  // The closing "--" makes Git read the name as a branch or commit only; a
  // name that matches a file never restores that file.
  args.emplace_back("--");
  DRAVELO_TRY(run_checked_untrimmed(cache, std::move(args), repo));
  return JsonText(json{{"name", name}});
}

}  // namespace

bool is_protected_branch(std::string_view name, std::string_view current) {
  if (!current.empty() && name == current) return true;
  std::string lower = ascii_lower(name);
  return lower == "main" || lower == "master" || lower == "head";
}

void register_branch_commands(CommandTable& table) {
  table.add("git_branch_list", Shape::Sync, list_command);
  table.add("git_branch_cleanup_candidates", Shape::Sync, cleanup_candidates_command);
  table.add("git_branch_delete", Shape::Sync, delete_command);
  table.add("git_branch_create", Shape::Sync, create_command);
  table.add("git_branch_checkout", Shape::Sync, checkout_command);
}

}  // namespace dravelo::git
