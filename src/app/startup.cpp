/*
 * Creates the application state, fills it from the system and works out whether the start
 * arguments allow an early history request. prepare_app_state works on the state that
 * build_app_state returns, so that one runs first. start_history_request needs no state: it reads
 * the arguments and the stored repository list.
 */
#include "app/startup.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "commands/app/repos.hpp"
#include "gh_service/github_auth.hpp"
#include "gh_service/github_session.hpp"
#include "git_service/git_context.hpp"
#include "git_service/git_runner.hpp"
#include "lib/pending_actions.hpp"
#include "platform/paths.hpp"
#include "support/text.hpp"

namespace dravelo {

std::unique_ptr<AppState> build_app_state(const std::filesystem::path& app_data_dir) {
  std::error_code ec;
  if (!app_data_dir.empty()) {
    // The error-code overload keeps a failed creation from throwing. The chmod also reaches a
    // folder that existed before, so its mode is set back to owner-only at each start.
    std::filesystem::create_directories(app_data_dir, ec);
    ::chmod(app_data_dir.c_str(), 0700);
  }
  return std::make_unique<AppState>(app_data_dir, uuid_v4(), std::make_shared<GitContext>(),
                                    std::make_shared<GitHubSession>());
}

void prepare_app_state(AppState& state, AppHandle& app, SignInRestore restore) {
  if (restore == SignInRestore::InBackground)
    (void)github::restore_github_sign_in_in_background(state.github_session(), github::kStartStoreLimit);
  else
    github::restore_github_sign_in_at_start(state.github);
  set_shipped_git_candidates(state.git, app.resource_dir(), platform::executable_dir());
}

std::optional<json> start_history_request(const std::vector<std::string>& args,
                                          const std::filesystem::path& app_data_dir) {
  auto action = scan_first_start_args(args);
  if (!action || action->kind != PendingAction::Kind::OpenLocalRepo || action->branch || action->path.empty())
    return std::nullopt;
  // A folder the user has not opened before runs no Git until they agree.
  auto repos = load_repos(app_data_dir);
  // Paths are compared as they stand, with no normalising here, so another spelling of a listed
  // folder counts as not opened. An empty list yields no request.
  if (std::none_of(repos.begin(), repos.end(), [&](const RepoEntry& e) { return e.path == action->path; }))
    return std::nullopt;
  return json{{"path", action->path}, {"limit", kFirstHistoryPage}, {"walk", ""}};
}

}  // namespace dravelo
