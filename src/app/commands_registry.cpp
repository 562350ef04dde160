/*
 * Passes one table through the registration function of each command family in turn, so the caller
 * gets a single table holding what they all added.
 */
#include "app/commands_registry.hpp"

namespace dravelo {

// The families are declared here instead of through their own headers. A new family needs a
// declaration here and a call below; with the declaration alone the program still links, but its
// commands stay out of the table.
void register_app_commands(CommandTable&);
void register_auth_commands(CommandTable&);
void register_ai_commands(CommandTable&);
void register_dev_commands(CommandTable&);
void register_dialog_commands(CommandTable&);
void register_fs_commands(CommandTable&);
void register_git_commands(CommandTable&);
void register_github_commands(CommandTable&);
void register_plugins_commands(CommandTable&);
void register_screenshot_commands(CommandTable&);
void register_shell_commands(CommandTable&);
void register_terminal_commands(CommandTable&);
void register_web_commands(CommandTable&);

void register_all_commands(CommandTable& table) {
  register_app_commands(table);
  register_auth_commands(table);
  register_ai_commands(table);
  register_dev_commands(table);
  register_dialog_commands(table);
  register_fs_commands(table);
  register_git_commands(table);
  register_github_commands(table);
  register_plugins_commands(table);
  register_screenshot_commands(table);
  register_shell_commands(table);
  register_terminal_commands(table);
  register_web_commands(table);
}

}  // namespace dravelo
