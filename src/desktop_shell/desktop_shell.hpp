#pragma once
// The desktop shell: one GTK window holding a WebKitGTK view that shows the
// embedded front end, the bridge between the page and the command router,
// the tray, the global hot keys and the native dialogs.
#include <string>
#include <vector>

#include "lib/app_context.hpp"

namespace dravelo::shell {

struct ShellOptions {
  std::vector<std::string> args;  // the process arguments, program path first
  // Lets WebKitWebDriver drive the window (end-to-end tests).
  bool automation = false;
  // With automation and DRAVELO_E2E_TEST_COMMANDS=1: adds the test-only
  // commands (echo, fail, sleep, emit, window state, hide and close).
  bool test_commands = false;
};

ShellOptions shell_options_from_args(int argc, char** argv);

// Runs the program's window until the application exits; returns the exit
// status. A start that finds the program running hands its arguments over
// and returns 0 without opening a window.
int run_desktop_shell(const AppContext& context, const ShellOptions& options);

}  // namespace dravelo::shell
