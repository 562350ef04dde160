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

#include "lib/pending_action.hpp"
#include "support/guarded.hpp"

namespace dravelo {

class PtySession;      // terminal session (terminal family)
class RepoWatcher;     // repository watcher (app family)
class RunWatchChild;   // running CI-run watch (developer family)
struct GitContext;     // where Git is and the kept history walks (Git layer)
struct GitHubSession;  // the GitHub sign-in and the `gh` path (GitHub service)

// Shared with the CI-run waiter thread through the reference count.
struct RunWatchState {
  std::mutex mu;
  std::shared_ptr<RunWatchChild> child;
};

struct RepoWatcherSlot {
  std::mutex mu;
  std::shared_ptr<RepoWatcher> active;
};

// The services' own state is made by the composition root and handed in, so
// this record holds it without knowing its shape; a command that uses it
// includes the service's header.
struct AppState {
  AppState(std::filesystem::path data_dir, std::string token, std::shared_ptr<GitContext> git_context,
           std::shared_ptr<GitHubSession> github_session)
      : app_data_dir(std::move(data_dir)),
        mcp_token(std::move(token)),
        git_context_(std::move(git_context)),
        github_session_(std::move(github_session)),
        git(*git_context_),
        github(*github_session_) {}

  const std::filesystem::path app_data_dir;
  const std::string mcp_token;

 private:
  // Declared before the references below, which are bound to them.
  std::shared_ptr<GitContext> git_context_;
  std::shared_ptr<GitHubSession> github_session_;

 public:
  GitContext& git;        // the Git layer's own state
  GitHubSession& github;  // the GitHub sign-in
  // The same session, for work that may outlive a caller's reference.
  std::shared_ptr<GitHubSession> github_session() const { return github_session_; }
  std::shared_ptr<RunWatchState> run_watch = std::make_shared<RunWatchState>();
  Guarded<std::map<std::string, std::shared_ptr<PtySession>>> terminal_sessions;
  Guarded<std::optional<PendingAction>> pending_action;
  RepoWatcherSlot repo_watcher;
};

}  // namespace dravelo
