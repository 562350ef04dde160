/*
 * Adds all five groups of GitHub commands to one table, so a caller needs a single call.
 */
#include "commands/github/github_commands.hpp"

namespace dravelo {

void register_github_commands(CommandTable& table) {
  github::register_pull_commands(table);
  github::register_review_commands(table);
  github::register_pr_file_commands(table);
  github::register_inbox_commands(table);
  github::register_repo_commands(table);
}

}  // namespace dravelo
