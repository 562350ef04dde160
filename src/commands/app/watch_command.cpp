// app_watch_repo: points the single repository watch at a folder, or ends it.
#include "commands/app/app_commands.hpp"
#include "lib/path_guard.hpp"
#include "repo_watcher/repo_watcher.hpp"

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
  std::shared_ptr<RepoWatcher> watch =
      RepoWatcher::start(find_repo_dirs(root), [&app](unsigned kinds) { (void)emit_repo_changed(app, kinds); });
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
