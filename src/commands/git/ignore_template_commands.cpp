#include "commands/git/git_command.hpp"

namespace dravelo::git {

void register_ignore_template_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo::git
