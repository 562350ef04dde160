// Staging and discard: git_add, git_conflict_count, git_reset, git_restore, git_restore_all,
// git_clean and git_apply_cached (hunks staged, unstaged or discarded
// through a patch).
#include "commands/git/git_command.hpp"
#include "git_service/staging.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// An action on all rows of a list may carry "shown", the rows the caller
// listed, and "listedAt", when it read them: it acts on those rows alone,
// and its answer's "leftAlone" says what it left (files written since, and
// for the destructive ones files changed since, which are kept). Staged, a
// listed file changed since is taken as it is now, as `git add` would.
CommandResult add_command(Call& c) {
  RepoArgs args(c);
  auto files = c.args.opt_text_list("files");
  ShownArgs shown(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  if (shown.given() && (!files || files->empty())) {
    DRAVELO_ASSIGN_OR_RETURN(ShownReach reach, shown.reach(repo, ShownLists::Changes, WhenChanged::Take));
    DRAVELO_TRY(stage_reach(repo, reach));
    json answer;
    add_left_alone(answer, reach);
    return JsonText(std::move(answer));
  }
  DRAVELO_TRY(stage_files(repo, files));
  return JsonText();
}

// The conflict blocks still in a file, for marking it resolved.
CommandResult conflict_count_command(Call& c) {
  RepoArgs args(c);
  std::string file = c.args.text("file");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(std::string relative, validate_repo_relative_path(file));
  DRAVELO_TRY(resolve_repo_path(repo.dir.string(), relative));
  DRAVELO_ASSIGN_OR_RETURN(size_t blocks, conflict_blocks(repo, relative));
  return JsonText(json{{"conflicts", blocks}});
}

CommandResult reset_command(Call& c) {
  RepoArgs args(c);
  std::vector<std::string> files = c.args.text_list("files");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(unstage_files(repo, files));
  return JsonText();
}

// "staged" restores the index; "staged" with "worktree" discards the staged
// change from the index and the working tree alike, keeping unstaged edits.
CommandResult restore_command(Call& c) {
  RepoArgs args(c);
  std::vector<std::string> files = c.args.text_list("files");
  bool staged = c.args.opt_bool("staged").value_or(false);
  bool worktree = c.args.opt_bool("worktree").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  if (staged && worktree) {
    DRAVELO_TRY(discard_staged(repo, files));
    return JsonText();
  }
  DRAVELO_TRY(restore_files(repo, files, staged));
  return JsonText();
}

CommandResult restore_all_command(Call& c) {
  RepoArgs args(c);
  bool staged = c.args.opt_bool("staged").value_or(false);
  ShownArgs shown(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  if (shown.given() && !staged) {
    DRAVELO_ASSIGN_OR_RETURN(ShownReach reach, shown.reach(repo, ShownLists::Unstaged, WhenChanged::Keep));
    DRAVELO_TRY(restore_reach(repo, reach));
    json answer;
    add_left_alone(answer, reach);
    return JsonText(std::move(answer));
  }
  DRAVELO_TRY(restore_all(repo, staged));
  return JsonText();
}

CommandResult clean_command(Call& c) {
  RepoArgs args(c);
  auto files = c.args.opt_text_list("files");
  ShownArgs shown(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  CleanOutcome outcome;
  json answer;
  if (shown.given() && (!files || files->empty())) {
    DRAVELO_ASSIGN_OR_RETURN(ShownReach reach, shown.reach(repo, ShownLists::Untracked, WhenChanged::Keep));
    DRAVELO_ASSIGN_OR_RETURN(outcome, clean_reach(repo, reach));
    add_left_alone(answer, reach);
  } else {
    DRAVELO_ASSIGN_OR_RETURN(outcome, clean_files(repo, files));
  }
  // null when nothing was kept; else what was and why.
  if (outcome.kept.empty()) return JsonText(std::move(answer));
  json kept = json::array();
  for (const auto& name : outcome.kept) kept.push_back(lossy_utf8(name));
  if (answer.is_null()) answer = json::object();
  answer["kept"] = kept;
  answer["summary"] = lossy_utf8(outcome.summary);
  return JsonText(std::move(answer));
}

Result<PatchMode> parse_patch_mode(const std::string& mode) {
  if (mode == "stage") return PatchMode::Stage;
  if (mode == "unstage") return PatchMode::Unstage;
  if (mode == "discard") return PatchMode::Discard;
  return err("Unknown patch mode: " + mode);
}

CommandResult apply_cached_command(Call& c) {
  RepoArgs args(c);
  std::string patch = c.args.text("patch");
  std::string mode_text = c.args.opt_text("mode").value_or("stage");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(PatchMode mode, parse_patch_mode(mode_text));
  DRAVELO_TRY(apply_patch(repo, std::move(patch), mode));
  return JsonText();
}

}  // namespace

void register_staging_commands(CommandTable& table) {
  table.add("git_add", Shape::Inline, add_command);
  table.add("git_reset", Shape::Inline, reset_command);
  table.add("git_conflict_count", Shape::Inline, conflict_count_command);
  table.add("git_restore", Shape::Sync, restore_command);
  table.add("git_restore_all", Shape::Sync, restore_all_command);
  table.add("git_clean", Shape::Sync, clean_command);
  table.add("git_apply_cached", Shape::Sync, apply_cached_command);
}

}  // namespace dravelo::git
