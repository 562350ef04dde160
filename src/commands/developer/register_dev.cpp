/*
 * Binds the names of the developer commands to their handlers in the router's table, each handler
 * wrapped in redacting. Starting and stopping a run watch are Sync, since they return without
 * waiting for the child to end; the rest are Async, among them commands that wait for a tool to
 * finish. The wrapper deals with what a handler returns, so output that leaves by another way has
 * to be redacted where it is sent: a watch does this for each line before its event.
 */
#include "commands/developer/dev_commands.hpp"
#include "commands/git/redaction.hpp"
#include "lib/router.hpp"

namespace dravelo {

void register_dev_commands(CommandTable& table) {
  using namespace dev;
  // Every answer of the family may carry what `gh` or Git printed, so each
  // one passes through the redaction of secrets.
  table.add("dev_gh_run_watch", Shape::Sync, redacting(dev_gh_run_watch));
  table.add("dev_gh_run_watch_stop", Shape::Sync, redacting(dev_gh_run_watch_stop));
  table.add("dev_gh_version", Shape::Async, redacting(dev_gh_version));
  table.add("dev_gh_auth_status", Shape::Async, redacting(dev_gh_auth_status));
  table.add("dev_gh_run_list", Shape::Async, redacting(dev_gh_run_list));
  table.add("dev_gh_run_view", Shape::Async, redacting(dev_gh_run_view));
  table.add("dev_gh_run_rerun", Shape::Async, redacting(dev_gh_run_rerun));
  table.add("dev_gh_repo_sync", Shape::Async, redacting(dev_gh_repo_sync));
  table.add("dev_gh_repo_fork", Shape::Async, redacting(dev_gh_repo_fork));
  table.add("dev_gh_release_create", Shape::Async, redacting(dev_gh_release_create));
  table.add("dev_gh_config_list", Shape::Async, redacting(dev_gh_config_list));
  table.add("dev_gh_config_get", Shape::Async, redacting(dev_gh_config_get));
  table.add("dev_gh_config_set", Shape::Async, redacting(dev_gh_config_set));
  table.add("dev_gh_alias_list", Shape::Async, redacting(dev_gh_alias_list));
  table.add("dev_git_config_list", Shape::Async, redacting(dev_git_config_list));
  table.add("dev_git_config_get", Shape::Async, redacting(dev_git_config_get));
  table.add("dev_git_config_set", Shape::Async, redacting(dev_git_config_set));
  table.add("dev_git_config_edit", Shape::Async, redacting(dev_git_config_edit));
  // The answer holds only the path of the file, so the handler redacts the tools' output itself
  // before writing it.
  table.add("dev_export_diagnostics", Shape::Async, redacting(dev_export_diagnostics));
}

}  // namespace dravelo
