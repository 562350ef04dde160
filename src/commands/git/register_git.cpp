#include "commands/git/git_command.hpp"
#include "lib/router.hpp"

namespace dravelo {

void register_git_commands(CommandTable& table) {
  git::register_status_commands(table);
  git::register_diff_commands(table);
  git::register_staging_commands(table);
  git::register_commit_commands(table);
  git::register_log_commands(table);
  git::register_branch_commands(table);
  git::register_remote_commands(table);
  git::register_tag_commands(table);
  git::register_stash_commands(table);
  git::register_ignore_template_commands(table);
}

}  // namespace dravelo
