// Staging and discard: git_add, git_reset, git_restore, git_restore_all,
// git_clean and git_apply_cached (hunks staged, unstaged or discarded
// through a patch).
#include <algorithm>

#include "commands/git/git_command.hpp"
#include "git_service/pathspec.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

CommandResult add_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto files = c.args.opt_text_list("files");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::vector<std::string> args{"add"};
  if (!files || files->empty()) {
    args.emplace_back("-A");
  } else {
    append_paths(args, expand_entries(repo, *files));
  }
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

// The joined names of a message.
std::string name_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Unstaging something that has no staged change would answer success for a
// command that did nothing; it is refused instead.
Status require_staged_changes(GitPathCache& cache, const fs::path& repo, const std::vector<std::string>& paths) {
  std::vector<std::string> args{"diff", "--cached", "--quiet", "--no-renames"};
  append_paths(args, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, std::move(args), repo, kQuery));
  if (out.status == 1) return ok_status();
  if (out.status == 0) return err("No staged changes in " + name_list(paths));
  return err(failure_text(out, true));
}

CommandResult reset_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::vector<std::string> files = c.args.text_list("files");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  if (files.empty()) return JsonText();
  std::vector<std::string> paths = expand_entries(repo, files);
  DRAVELO_TRY(require_staged_changes(state.git_path_cache, repo, paths));
  std::vector<std::string> args{"reset", "HEAD"};
  append_paths(args, paths);
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

// The paths among `paths` that the index knows (a folder counts when it
// holds a tracked file).
Result<std::vector<std::string>> tracked_of(GitPathCache& cache, const fs::path& repo,
                                            const std::vector<std::string>& paths) {
  std::vector<std::string> args{"ls-files", "-z"};
  append_paths(args, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(cache, std::move(args), repo, kQuery));
  std::vector<std::string> listed = split(out.out, '\0');
  std::vector<std::string> tracked;
  for (const auto& p : paths) {
    std::string folder = p;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const auto& l : listed) {
      if (!l.empty() && (l == p || starts_with(l, folder))) {
        tracked.push_back(p);
        break;
      }
    }
  }
  return tracked;
}

CommandResult restore_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::vector<std::string> files = c.args.text_list("files");
  bool staged = c.args.opt_bool("staged").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  if (files.empty()) return JsonText();
  GitPathCache& cache = state.git_path_cache;
  std::vector<std::string> paths = expand_entries(repo, files);
  if (staged) {
    DRAVELO_TRY(require_staged_changes(cache, repo, paths));
    std::vector<std::string> args{"restore", "--staged"};
    append_paths(args, paths);
    DRAVELO_TRY(run_checked(cache, std::move(args), repo));
    return JsonText();
  }
  // The working-tree version comes from the index: a path the index does not
  // know (a new file that was just unstaged, the new side of a rename) has
  // nothing to return to and is left as it is. The known ones are restored;
  // the unknown ones are then reported in Git's own words, so the caller can
  // tell "now untracked" from a failure whatever the user's language.
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> tracked, tracked_of(cache, repo, paths));
  if (!tracked.empty()) {
    std::vector<std::string> args{"restore"};
    append_paths(args, tracked);
    DRAVELO_TRY(run_checked(cache, std::move(args), repo));
  }
  for (const auto& p : paths) {
    if (std::find(tracked.begin(), tracked.end(), p) == tracked.end())
      return err("error: pathspec '" + p + "' did not match any file(s) known to git");
  }
  return JsonText();
}

CommandResult restore_all_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  bool staged = c.args.opt_bool("staged").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::vector<std::string> args{"restore"};
  if (staged) args.emplace_back("--staged");
  args.emplace_back(".");
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

CommandResult clean_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto files = c.args.opt_text_list("files");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::vector<std::string> args{"clean", "-fd"};
  if (files && !files->empty()) append_paths(args, *files);
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

CommandResult apply_cached_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string patch = c.args.text("patch");
  std::string mode = c.args.opt_text("mode").value_or("stage");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::vector<std::string> args;
  if (mode == "stage") {
    args = {"apply", "--cached", "--"};
  } else if (mode == "unstage") {
    args = {"apply", "--cached", "--reverse", "--"};
  } else if (mode == "discard") {
    args = {"apply", "--reverse", "--"};
  } else {
    return err("Unknown patch mode: " + mode);
  }
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git_path_cache));
  // The patch goes to Git's stdin while its outputs are read, so neither side
  // can stall on a full pipe; a Git that stops reading early is reported.
  platform::ProcessSpec spec = git_process_spec(git, std::move(args), repo);
  spec.stdin_data = std::move(patch);
  auto run = platform::run_process(spec);
  if (!run.ok()) return err("Failed to run git apply: " + run.error());
  if (run->stdin_broken) return err("Failed to write patch: " + os_error_text(run->stdin_errno));
  if (run->exit_code != 0) {
    GitOutput failed{std::move(run->out), std::move(run->err), run->exit_code};
    return err(failure_text(failed, true));
  }
  return JsonText();
}

}  // namespace

void register_staging_commands(CommandTable& table) {
  table.add("git_add", Shape::Inline, add_command);
  table.add("git_reset", Shape::Inline, reset_command);
  table.add("git_restore", Shape::Sync, restore_command);
  table.add("git_restore_all", Shape::Sync, restore_all_command);
  table.add("git_clean", Shape::Sync, clean_command);
  table.add("git_apply_cached", Shape::Sync, apply_cached_command);
}

}  // namespace dravelo::git
