#include "commands/developer/dev_commands.hpp"
#include "lib/router.hpp"

namespace dravelo {

void register_dev_commands(CommandTable& table) {
  using namespace dev;
  table.add("dev_gh_run_watch", Shape::Sync, dev_gh_run_watch);
  table.add("dev_gh_run_watch_stop", Shape::Sync, dev_gh_run_watch_stop);
  table.add("dev_gh_version", Shape::Async, dev_gh_version);
  table.add("dev_gh_auth_status", Shape::Async, dev_gh_auth_status);
  table.add("dev_gh_run_list", Shape::Async, dev_gh_run_list);
  table.add("dev_gh_run_view", Shape::Async, dev_gh_run_view);
  table.add("dev_gh_run_rerun", Shape::Async, dev_gh_run_rerun);
  table.add("dev_gh_repo_sync", Shape::Async, dev_gh_repo_sync);
  table.add("dev_gh_repo_fork", Shape::Async, dev_gh_repo_fork);
  table.add("dev_gh_release_create", Shape::Async, dev_gh_release_create);
  table.add("dev_gh_config_list", Shape::Async, dev_gh_config_list);
  table.add("dev_gh_config_get", Shape::Async, dev_gh_config_get);
  table.add("dev_gh_config_set", Shape::Async, dev_gh_config_set);
  table.add("dev_gh_alias_list", Shape::Async, dev_gh_alias_list);
  table.add("dev_git_config_list", Shape::Async, dev_git_config_list);
  table.add("dev_git_config_get", Shape::Async, dev_git_config_get);
  table.add("dev_git_config_set", Shape::Async, dev_git_config_set);
  table.add("dev_git_config_edit", Shape::Async, dev_git_config_edit);
  table.add("dev_export_diagnostics", Shape::Async, dev_export_diagnostics);
}

}  // namespace dravelo
