#pragma once
// The folder context-menu entries of the file manager: "Open with Dravelo
// Desktop" and "Open in Terminal" for every folder. On this platform they are
// per-user desktop entries: an "Open With" application for folders and a
// service menu for file managers that read them, all under $XDG_DATA_HOME.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dravelo::platform {

inline constexpr const char* kFolderMenuUpdateFailed = "Failed to update file manager context menu entries";
inline constexpr const char* kFolderMenuStartFailure = "File manager context menu registration failed: ";

enum class FolderMenuOp {
  AddForCurrentUser,     // write the entries for the running program
  RemoveForCurrentUser,  // delete them (missing files are no error)
  RemoveLegacy,          // an older machine-wide layout: nothing exists here
};

// Writes or removes the entries; `exe` is the program the open entry starts
// with "--open-local" and the folder.
Status apply_folder_menu(FolderMenuOp op, const std::filesystem::path& exe);

// The files the add operation writes, in $XDG_DATA_HOME (default
// ~/.local/share).
std::vector<std::filesystem::path> folder_menu_files();

// Quotes one argument of a desktop entry's Exec key (double quotes with
// their escapes, then the key file's own backslash escape, "%" doubled).
// Refuses text that is not UTF-8 or holds control characters.
Result<std::string> desktop_exec_arg(std::string_view arg);

}  // namespace dravelo::platform
