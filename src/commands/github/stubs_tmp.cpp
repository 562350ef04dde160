/*
 * Empty registration functions: calling them leaves the command table as it was.
 */
#include "commands/github/github_commands.hpp"
namespace dravelo::github {
void register_review_commands(CommandTable&) {}
void register_pr_file_commands(CommandTable&) {}
void register_inbox_commands(CommandTable&) {}
void register_repo_commands(CommandTable&) {}
}
