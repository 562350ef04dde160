// Entry of the desktop program.
#include "app/app_setup.hpp"
#include "desktop_shell/desktop_shell.hpp"

namespace dravelo {

int desktop_main(int argc, char** argv) {
  shell::ShellOptions options = shell::shell_options_from_args(argc, argv);
  // The lambda refers to options in this stack frame, so the callback must not be used once this
  // function has returned.
  return run([&options](const AppContext& context) { return shell::run_desktop_shell(context, options); });
}

}  // namespace dravelo

int main(int argc, char** argv) { return dravelo::desktop_main(argc, argv); }
