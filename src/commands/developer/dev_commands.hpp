#pragma once
// The commands of the dev family: the GitHub CLI (`gh`), Git's configuration,
// CI runs and their live watch, and the diagnostics export.
#include <chrono>
#include <string>
#include <string_view>

#include "lib/router.hpp"
#include "support/json.hpp"

namespace dravelo::dev {

// GitHub CLI: version, sign-in status, configuration and aliases.
CommandResult dev_gh_version(Call& c);
CommandResult dev_gh_auth_status(Call& c);
CommandResult dev_gh_config_get(Call& c);
CommandResult dev_gh_config_set(Call& c);
CommandResult dev_gh_config_list(Call& c);
CommandResult dev_gh_alias_list(Call& c);

// How long dev_gh_auth_status waits for `gh auth status` (5 s; tests shorten it).
void set_auth_status_time_limit(std::chrono::milliseconds limit);

// CI runs, forks, fork sync and releases.
CommandResult dev_gh_run_list(Call& c);
CommandResult dev_gh_run_view(Call& c);
CommandResult dev_gh_run_rerun(Call& c);
CommandResult dev_gh_repo_fork(Call& c);
CommandResult dev_gh_repo_sync(Call& c);
CommandResult dev_gh_release_create(Call& c);

// Readers of `gh run list --json` and `gh run view --json` output.
ojson read_run_list(std::string_view output);
ojson read_run_view(std::string_view output);

// Git configuration.
CommandResult dev_git_config_get(Call& c);
CommandResult dev_git_config_set(Call& c);
CommandResult dev_git_config_list(Call& c);
CommandResult dev_git_config_edit(Call& c);

// Diagnostics export.
CommandResult dev_export_diagnostics(Call& c);

// CI run watch.
CommandResult dev_gh_run_watch(Call& c);
CommandResult dev_gh_run_watch_stop(Call& c);

// Waits until every reader and waiter thread of the run watches has ended
// (tests); false when the limit passed first.
bool wait_run_watch_threads_idle(std::chrono::milliseconds limit);

}  // namespace dravelo::dev
