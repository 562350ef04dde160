#pragma once
// The constant configuration the desktop shell runs with: the program's
// identity, its one window, the URL scheme, and which of the shell's own
// commands the page may call.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dravelo {

struct AppIdentity {
  std::string product_name;  // "Dravelo Desktop"
  std::string version;
  std::string app_id;  // reverse-domain identifier: names the data folder
  std::string description;
};

struct WindowConfig {
  std::string label;  // "main"
  std::string title;
  int width = 0, height = 0;          // initial inner size
  int min_width = 0, min_height = 0;  // smallest inner size
};

struct AppContext {
  AppIdentity identity;
  WindowConfig main_window;
  std::vector<std::string> url_schemes;  // schemes registered for the user
  std::string dev_server_url;            // the front end's development server
};

// Builds the context; fails when the identity is unusable.
Result<AppContext> generate_context();

// The shell's own commands ("shell.<name>") the page may call: window
// queries and the maximize toggle, dialogs, notifications, the opener,
// the updater, the four global-shortcut commands and the application's
// name and version, as listed in the shell command table
// (ui/src/bridge/shellCommands.json). Every other shell command is refused.
bool shell_command_granted(std::string_view name);
std::string shell_command_refusal(std::string_view name);  // "Shell command <name> is not allowed"

// The opener may open only "mailto:", "tel:", "http://" and "https://" URLs.
bool opener_url_allowed(std::string_view url);

}  // namespace dravelo
