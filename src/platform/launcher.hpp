#pragma once
// Handing work over to other programs on the desktop: the web browser, a
// terminal emulator, the file manager, the text editor and user-chosen tools.
// Every launcher starts its program with an argument vector (no command
// interpreter ever reads a file name or URL), does not wait for it, and
// reaps it in the background.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dravelo::platform {

// Texts of this platform that stand for messages naming Windows programs.
inline constexpr const char* kTerminalNotFoundPrefix = "Terminal not found: ";
inline constexpr const char* kShellLaunchFailedPrefix = "Failed to launch terminal: ";
// Labels of the two built-in tools whose script runs in Bash at the repository
// (in a terminal window here; in WSL on Windows).
inline constexpr const char* kShellToolLabel = "Open in Bash";
inline constexpr const char* kRozuzuShellToolLabel = "Open in Bash (Rozuzu)";

// Opens a web address with the desktop's default handler (GIO), else with
// xdg-open. The URL is one argument, never parsed by a shell.
Status open_url(std::string_view url);

// The terminal emulator to start: x-terminal-emulator, then $TERMINAL, then
// a few common emulators. Fails with a text that names those looked for and
// where to choose one.
Result<std::filesystem::path> find_terminal();

// Starts a terminal emulator whose shell begins in `dir`. Errors are the OS
// text (the caller adds its prefix).
Status open_terminal_in(const std::filesystem::path& dir);

// Starts a terminal emulator that runs `bash -lc <script>`.
Status run_script_in_terminal(const std::string& script);

// Shows a file (selected in its folder) or a folder in the file manager:
// org.freedesktop.FileManager1 over D-Bus, else xdg-open on the folder.
Status reveal_in_file_manager(const std::filesystem::path& path, bool is_file);

// Opens a text file in the desktop's default text editor (GIO), else with
// xdg-open.
Status open_in_text_editor(const std::filesystem::path& path);

// Starts `command` (a path, or a name searched on PATH) with `args`, without
// a terminal: own session, standard input from /dev/null.
Status launch_program(const std::string& command, const std::vector<std::string>& args);

}  // namespace dravelo::platform
