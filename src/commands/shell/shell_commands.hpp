#pragma once
// Commands that hand work to other programs: the browser, a terminal, the
// file manager and the user's external tools.
#include "lib/router.hpp"

namespace dravelo::shell {

CommandResult shell_open_external(Call& c);
CommandResult shell_open_terminal(Call& c);
CommandResult shell_reveal_in_explorer(Call& c);
CommandResult shell_run_tool(Call& c);

}  // namespace dravelo::shell
