/*
 * Adds the four shell handlers to the command table under their own function names, each with the
 * synchronous call shape.
 */
#include "commands/shell/shell_commands.hpp"
#include "lib/router.hpp"

namespace dravelo {

void register_shell_commands(CommandTable& table) {
  table.add("shell_open_external", Shape::Sync, shell::shell_open_external);
  table.add("shell_open_terminal", Shape::Sync, shell::shell_open_terminal);
  table.add("shell_reveal_in_explorer", Shape::Sync, shell::shell_reveal_in_explorer);
  table.add("shell_run_tool", Shape::Sync, shell::shell_run_tool);
}

}  // namespace dravelo
