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

// The CI-run watch. Its threads use this slot and the application handle,
// so none of them outlives it: each watch is kept here until its threads
// have ended, and the slot's end stops every watch still running and waits
// for its threads (a watch's end is where they are joined).
struct RunWatchState {
  RunWatchState() = default;
  RunWatchState(const RunWatchState&) = delete;
  RunWatchState& operator=(const RunWatchState&) = delete;
  ~RunWatchState() {
    std::vector<std::shared_ptr<RunWatchChild>> ending;
    {
      std::lock_guard<std::mutex> lock(mu);
      child.reset();
      ending.swap(watches);
    }
    ending.clear();
  }

  std::mutex mu;
  std::shared_ptr<RunWatchChild> child;                 // the watch the page follows
  std::vector<std::shared_ptr<RunWatchChild>> watches;  // every watch whose threads may run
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
  RunWatchState run_watch;
  Guarded<std::map<std::string, std::shared_ptr<PtySession>>> terminal_sessions;
  Guarded<std::optional<PendingAction>> pending_action;
  RepoWatcherSlot repo_watcher;
};

}  // namespace dravelo
