# The desktop shell's own commands ("shell.<name>") are listed once, in
# ui/src/bridge/shellCommands.json, which the front end imports for its typed
# names. From it this generates the host's allow-list (a C++ header) and
# DRAVELO_SHELL_COMMANDS_JS, the list the injected bridge script checks.
set(_shell_table ${CMAKE_SOURCE_DIR}/ui/src/bridge/shellCommands.json)
file(READ ${_shell_table} _shell_json)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_shell_table})

string(JSON _shell_count LENGTH "${_shell_json}" commands)
if(_shell_count EQUAL 0)
  message(FATAL_ERROR "${_shell_table}: no commands")
endif()
math(EXPR _shell_last "${_shell_count} - 1")
set(_shell_names)
foreach(i RANGE ${_shell_last})
  string(JSON _name MEMBER "${_shell_json}" commands ${i})
  # The names go into C++ and JavaScript source as they are.
  if(NOT _name MATCHES "^shell\\.[a-z][a-z_]*$")
    message(FATAL_ERROR "${_shell_table}: \"${_name}\" is not a shell command name (shell.lower_case)")
  endif()
  list(APPEND _shell_names ${_name})
endforeach()
list(SORT _shell_names)

list(JOIN _shell_names "\",\n    \"" _shell_cpp)
list(JOIN _shell_names "\", \"" _shell_js)
set(DRAVELO_SHELL_COMMANDS_JS "[\"${_shell_js}\"]")

set(DRAVELO_GENERATED_SHELL_COMMANDS
"#pragma once
// Generated from ui/src/bridge/shellCommands.json at configure time. Do not edit.
#include <string_view>

namespace dravelo {

// The shell's own commands the page may call, sorted.
inline constexpr std::string_view kShellCommandNames[] = {
    \"${_shell_cpp}\",
};

}  // namespace dravelo
")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/shell_command_names.hpp
  CONTENT "@DRAVELO_GENERATED_SHELL_COMMANDS@" @ONLY)
