#pragma once
// The single record of in-memory state of the host. Built once at start-up
// and shared by every command. Each changing slot has its own mutex; no code
// holds two of them at once, except the Git layer's locator (extra list, then
// resolved path, always in that order).
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gh_service/github_session.hpp"
#include "git_service/git_context.hpp"
#include "lib/pending_action.hpp"
#include "support/guarded.hpp"

namespace dravelo {

class PtySession;     // terminal session (terminal family)
class RepoWatcher;    // repository watcher (app family)
class RunWatchChild;  // running CI-run watch (developer family)

// Shared with the CI-run waiter thread through the reference count.
struct RunWatchState {
  std::mutex mu;
  std::shared_ptr<RunWatchChild> child;
};

struct RepoWatcherSlot {
  std::mutex mu;
  std::shared_ptr<RepoWatcher> active;
};

struct AppState {
  AppState(std::filesystem::path data_dir, std::string token)
      : app_data_dir(std::move(data_dir)), mcp_token(std::move(token)) {}

  const std::filesystem::path app_data_dir;
  const std::string mcp_token;
  std::shared_ptr<RunWatchState> run_watch = std::make_shared<RunWatchState>();
  GitContext git;  // the Git layer's own state
  GitHubSession github;
  Guarded<std::map<std::string, std::shared_ptr<PtySession>>> terminal_sessions;
  Guarded<std::optional<PendingAction>> pending_action;
  RepoWatcherSlot repo_watcher;
};

}  // namespace dravelo
