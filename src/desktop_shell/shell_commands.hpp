#pragma once
// The shell's own commands ("shell.<name>") that the window handles.
#include <string_view>
#include <vector>

namespace dravelo::shell {

// The names of the shell commands that have a handler, sorted. They must be
// exactly those of the shell command table, which the page is allowed to call.
std::vector<std::string_view> handled_shell_commands();

}  // namespace dravelo::shell
