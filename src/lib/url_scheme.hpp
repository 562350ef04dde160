#pragma once
// Registers the program as the handler of its URL scheme for the current
// user: a desktop entry with the scheme's MIME type in the user's
// applications folder, and the scheme's default in mimeapps.list. Both files
// are replaced atomically and rewritten at every start.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dravelo {

struct UrlSchemeRegistration {
  std::string scheme;  // "dravelo"
  std::string app_id;  // reverse-domain identifier
  std::filesystem::path executable;
  std::filesystem::path data_home;    // $XDG_DATA_HOME (~/.local/share)
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME (~/.config)
};

// The desktop entry's file name: "<app id>.url-handler.desktop".
std::string url_handler_entry_name(std::string_view app_id);

// One argument of an Exec line: quoted and escaped by the Desktop Entry
// rules. Fails for text that a desktop entry cannot carry (control
// characters, invalid UTF-8).
Result<std::string> desktop_exec_argument(std::string_view arg);

// The whole desktop entry for the scheme handler.
Result<std::string> url_handler_entry_text(const UrlSchemeRegistration& reg);

// mimeapps.list with `mime_type` set to `entry` under [Default
// Applications]; every other line is kept as it was.
std::string set_default_application(std::string_view mimeapps, std::string_view mime_type, std::string_view entry);

// The user's XDG folders as the running process sees them.
UrlSchemeRegistration url_scheme_registration_for_user(std::string scheme, std::string app_id,
                                                       std::filesystem::path executable);

// Writes both files.
Status register_url_scheme(const UrlSchemeRegistration& reg);

// The URLs of the scheme among the start arguments (a browser starts the
// program with the URL as an argument).
std::vector<std::string> start_urls(const std::vector<std::string>& args, std::string_view scheme);

}  // namespace dravelo
