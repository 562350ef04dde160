// Staging and discard: git_add, git_reset, git_restore, git_restore_all,
// git_clean and git_apply_cached (hunks staged, unstaged or discarded
// through a patch).
#include "commands/git/git_command.hpp"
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
    args.emplace_back("--");
    append(args, *files);
  }
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

CommandResult reset_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::vector<std::string> files = c.args.text_list("files");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  if (files.empty()) return JsonText();
  std::vector<std::string> args{"reset", "HEAD", "--"};
  append(args, files);
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

CommandResult restore_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::vector<std::string> files = c.args.text_list("files");
  bool staged = c.args.opt_bool("staged").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  if (files.empty()) return JsonText();
  std::vector<std::string> args{"restore"};
  if (staged) args.emplace_back("--staged");
  args.emplace_back("--");
  append(args, files);
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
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
  if (files && !files->empty()) {
    args.emplace_back("--");
    append(args, *files);
  }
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
