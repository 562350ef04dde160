// app_watch_repo: points the single repository watch at a folder, or ends it.
#include <set>

#include "commands/app/app_commands.hpp"
#include "git_service/git_runner.hpp"
#include "lib/app_state.hpp"
#include "lib/path_guard.hpp"
#include "platform/process.hpp"
#include "repo_watcher/repo_watcher.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

// Ends the slot's watch, if any.
void stop_repo_watcher(RepoWatcherSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.mu);
  std::shared_ptr<RepoWatcher> active = std::move(slot.active);
  slot.active.reset();
  if (!active) return;
  active->signal_stop();
  active.reset();
}

// The tracked files below the folders the watch skips by name; none when
// Git cannot tell (no repository, no Git).
std::vector<std::string> tracked_in_skipped_folders(GitContext& git, const std::filesystem::path& root) {
  std::vector<std::string> args{"ls-files", "-z", "--"};
  for (auto& spec : skipped_folder_pathspecs()) args.push_back(std::move(spec));
  GitRunOptions query{.c_locale = true, .read_only = true, .network = false};
  // The patterns are patterns even where the user's environment asks Git to
  // take every pathspec literally.
  query.environment_entry = "GIT_LITERAL_PATHSPECS=0";
  auto out = run_git(git, std::move(args), root, query);
  if (!out.ok() || !out->ok()) return {};
  // Their bytes as the file system has them: the watch compares them with
  // the paths it is told of.
  std::vector<std::string> files;
  for (auto& name : split(out->out, '\0'))
    if (!name.empty()) files.push_back(std::move(name));
  return files;
}

// Whether Git ignores every one of `paths` (relative to `root`): one
// check-ignore run over them all, by the rules its status follows (tracked
// files are never ignored). False when Git cannot tell.
bool all_ignored(GitContext& git, const std::filesystem::path& root, const std::vector<std::string>& paths) {
  std::string input;
  for (const auto& path : paths) {
    // A leading ":" would be read as pathspec magic, which check-ignore
    // cannot be told to take literally.
    if (path.empty() || path[0] == ':') return false;
    input += path;
    input.push_back('\0');
  }
  auto program = resolve_git_path(git);
  if (!program.ok()) return false;
  platform::ProcessSpec spec = git_process_spec(*program, {"check-ignore", "--stdin", "-z"}, root);
  spec.env_set["GIT_OPTIONAL_LOCKS"] = "0";
  // check-ignore refuses every pathspec mode but the default one.
  for (const char* name :
       {"GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"})
    spec.env_remove.emplace_back(name);
  // The names as the file system has them, not text.
  spec.stdin_data = std::move(input);
  auto run = platform::run_process(spec);
  // 1: none of them is ignored.
  if (!run.ok() || run->exit_code != 0 || run->stdin_broken) return false;
  std::set<std::string> ignored;
  for (auto& name : split(run->out, '\0'))
    if (!name.empty()) ignored.insert(std::move(name));
  for (const auto& path : paths)
    if (ignored.count(path) == 0) return false;
  return true;
}

}  // namespace

Status emit_repo_changed(AppHandle& app, unsigned kinds) {
  json payload = json::object();
  payload["files"] = (kinds & repo_change::kFiles) != 0;
  payload["index"] = (kinds & repo_change::kIndex) != 0;
  payload["refs"] = (kinds & repo_change::kRefs) != 0;
  payload["operation"] = (kinds & repo_change::kOperation) != 0;
  return app.emit("repo-changed", JsonText(payload));
}

CommandResult app_watch_repo(Call& c) {
  std::optional<std::string> path = c.args.opt_text("path");
  RepoWatcherSlot& slot = c.state().repo_watcher;
  stop_repo_watcher(slot);
  if (!path) return JsonText();
  DRAVELO_ASSIGN_OR_RETURN(std::string root, validate_user_path(*path));

  std::error_code ec;
  auto st = std::filesystem::status(root, ec);
  if (ec || !std::filesystem::exists(st)) return JsonText();  // nothing to watch

  // A path that cannot be watched leaves no watch; the page only loses its
  // automatic refresh.
  AppHandle& app = c.app();
  GitContext& git = c.state().git;
  std::filesystem::path top(root);
  std::shared_ptr<RepoWatcher> watch = RepoWatcher::start(
      find_repo_dirs(root), [&app](unsigned kinds) { (void)emit_repo_changed(app, kinds); },
      [&git, top] { return tracked_in_skipped_folders(git, top); },
      [&git, top](const std::vector<std::string>& paths) { return all_ignored(git, top, paths); });
  if (!watch) return JsonText();
  std::shared_ptr<RepoWatcher> previous;
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    previous = std::move(slot.active);
    slot.active = std::move(watch);
  }
  return JsonText();
}

}  // namespace dravelo
