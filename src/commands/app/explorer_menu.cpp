/*
 * Turns the file manager's folder menu on and off and builds the matching registry scripts as
 * text. A marker file in the app data directory holds the state: the get command reports whether
 * it exists, and registration acts only when it does. Enabling therefore writes the marker before
 * registering, and disabling deletes it before the entries are removed. The platform layer applies
 * the changes; the script builders only return strings and touch no state.
 */
#include "commands/app/explorer_menu.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_manager_menu.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::explorer_menu {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";
constexpr const char* kUserKey = "HKEY_CURRENT_USER\\Software\\Classes\\Directory";
constexpr const char* kLegacyKey = "HKEY_CLASSES_ROOT\\Directory";
// Parents of the "command" keys that the add script creates. A key added there under a new parent
// needs an entry here too, or the remove script leaves it behind.
constexpr const char* kSubKeys[] = {"\\shell\\DraveloOpen", "\\Background\\shell\\DraveloOpen",
                                    "\\shell\\DraveloTerminal", "\\Background\\shell\\DraveloTerminal"};

// Data inside a value's double quotes: backslash and double quote escaped.
std::string reg_data(std::string_view data) {
  std::string out = "\"";
  for (char c : data) {
    // The escape goes in front of the character, so C:\app becomes "C:\\app" with the outer quotes
    // included.
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A minus after the bracket deletes a key with everything below it, so the "command" subkeys need
// no lines of their own.
std::string remove_script(const char* root) {
  std::string s = kHeader;
  for (const char* sub : kSubKeys) s += std::string("[-") + root + sub + "]\n";
  return s;
}

// Only existence counts, not the content. Any stat failure, such as a directory that cannot be
// searched, reads as "off".
bool marker_exists(const fs::path& dir) {
  struct stat st;
  return ::stat((dir / kMarkerFile).c_str(), &st) == 0;
}

}  // namespace

// Writes four menu entries as pairs of blocks, the key with its label and then its "command" key.
// The plain entries act on a clicked folder and pass "%1"; the Background ones act on the folder
// being viewed and pass "%V". The path is quoted inside the command so that spaces do not split
// it, and reg_data then escapes those quotes.
std::string build_add_script(std::string_view exe_path) {
  const std::string exe(exe_path);
  const std::string k = kUserKey;
  auto block = [](const std::string& key, const std::string& lines) { return "[" + key + "]\n" + lines; };
  // "@" names the default value of a key: the label on a menu key, the command line on a "command"
  // key.
  auto def = [](const std::string& data) { return "@=" + reg_data(data) + "\n"; };
  auto named = [](const char* name, const std::string& data) {
    return "\"" + std::string(name) + "\"=" + reg_data(data) + "\n";
  };
  const std::string open_label = "Open with Dravelo Desktop";
  const std::string term_label = "Open in Windows Terminal";
  std::string blocks[] = {
      block(k + "\\shell\\DraveloOpen", def(open_label) + named("Icon", exe)),
      block(k + "\\shell\\DraveloOpen\\command", def("\"" + exe + "\" --open-local \"%1\"")),
      block(k + "\\Background\\shell\\DraveloOpen", def(open_label) + named("Icon", exe)),
      block(k + "\\Background\\shell\\DraveloOpen\\command", def("\"" + exe + "\" --open-local \"%V\"")),
      block(k + "\\shell\\DraveloTerminal", def(term_label)),
      block(k + "\\shell\\DraveloTerminal\\command", def("wt.exe -d \"%1\"")),
      block(k + "\\Background\\shell\\DraveloTerminal", def(term_label)),
      block(k + "\\Background\\shell\\DraveloTerminal\\command", def("wt.exe -d \"%V\"")),
  };
  std::string s = kHeader;
  for (size_t i = 0; i < std::size(blocks); ++i) {
    if (i) s += "\n";
    s += blocks[i];
  }
  return s;
}

std::string build_remove_script() { return remove_script(kUserKey); }
std::string build_remove_legacy_script() { return remove_script(kLegacyKey); }

Status register_explorer_menu(const fs::path& app_data_dir) {
  if (!marker_exists(app_data_dir)) return ok_status();
  auto exe = platform::executable_path();
  // An unknown program path is reported with the system's text for "no such file".
  if (!exe) return err(os_error_text(ENOENT));
  return platform::apply_folder_menu(platform::FolderMenuOp::AddForCurrentUser, *exe);
}

void reapply_at_start(const fs::path& app_data_dir) {
  Status st = register_explorer_menu(app_data_dir);
  if (!st) std::fprintf(stderr, "%s%s\n", platform::kFolderMenuStartFailure, st.error().c_str());
}

CommandResult app_get_explorer_menu(Call& c) {
  const fs::path& dir = c.state().app_data_dir;
  json answer = {{"enabled", marker_exists(dir)}};
  return JsonText(answer);
}

CommandResult app_set_explorer_menu(Call& c) {
  AppState& state = c.state();
  bool enabled = c.args.boolean("enabled");
  const fs::path& dir = state.app_data_dir;
  if (enabled) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err(fs_error_text(ec));
    // Must come before the registration, which returns success without doing anything while the
    // marker is absent.
    DRAVELO_TRY(write_file_atomic(dir / kMarkerFile, "1", 0600));
    DRAVELO_TRY(register_explorer_menu(dir));
    return JsonText();
  }
  // The marker goes first: a failed removal leaves the menu off as far as
  // the program is concerned.
  fs::path marker = dir / kMarkerFile;
  // ENOENT means the menu was already off. The removal below still runs then, so disabling twice
  // also clears entries left by an earlier failed attempt.
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return err(os_error_text(errno));
  // Failure to remove the user's entries is returned, while the result of the legacy removal after
  // it is dropped and cannot fail the command.
  DRAVELO_TRY(platform::apply_folder_menu(platform::FolderMenuOp::RemoveForCurrentUser, {}));
  (void)platform::apply_folder_menu(platform::FolderMenuOp::RemoveLegacy, {});
  return JsonText();
}

}  // namespace dravelo::explorer_menu
