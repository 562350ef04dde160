#pragma once
// The github family, one registration function per group of commands.
#include "lib/router.hpp"

namespace dravelo::github {

void register_pull_commands(CommandTable& table);     // list, detail, create, reviewers, labels, merge, update
void register_review_commands(CommandTable& table);   // submit, list reviews, line comments
void register_pr_file_commands(CommandTable& table);  // changed files, raw diff
void register_inbox_commands(CommandTable& table);    // notifications, activity feed
void register_repo_commands(CommandTable& table);     // search, trending, my repositories, Actions runs

}  // namespace dravelo::github
