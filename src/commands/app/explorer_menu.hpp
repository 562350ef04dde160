#pragma once
// The folder context menu of the file manager: the marker file that turns it
// on, the commands that read and change it, the re-registration at start,
// and the registry scripts of the Windows layout.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/router.hpp"

namespace dravelo::explorer_menu {

inline constexpr const char* kMarkerFile = "explorer-menu.enabled";

// Registry scripts (Registry Editor format, "\n" line ends) for the Windows
// layout: the add script for an executable path, the per-user remove script
// and the remove script of the older machine-wide layout.
std::string build_add_script(std::string_view exe_path);
std::string build_remove_script();
std::string build_remove_legacy_script();

// Writes the entries for the running program when the marker exists;
// without the marker it does nothing.
Status register_explorer_menu(const std::filesystem::path& app_data_dir);

// Start-up: registers again so the entries name the program running now; a
// failure is written to the standard error stream.
void reapply_at_start(const std::filesystem::path& app_data_dir);

CommandResult app_get_explorer_menu(Call& c);
CommandResult app_set_explorer_menu(Call& c);

}  // namespace dravelo::explorer_menu
