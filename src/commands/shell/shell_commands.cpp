/*
 * Answers requests to open a URL, a terminal, the file manager or an external tool by checking the
 * arguments and then calling the platform launcher. The three path commands share a route: carried
 * text becomes bytes, validate_user_path settles the path, and kind_of decides what may be done
 * with it. Tool runs also pass the launch spacing and get placeholder values before they branch
 * into a shell script or a native program.
 */
#include "commands/shell/shell_commands.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "commands/shell/tool_launch.hpp"
#include "lib/path_guard.hpp"
#include "platform/launcher.hpp"
#include "support/text.hpp"

namespace dravelo::shell {

namespace fs = std::filesystem;

namespace {

enum class Kind { Missing, File, Folder, Other };

// What the path names, links followed.
Kind kind_of(const std::string& path) {
  struct stat st;
  // Any stat failure counts as Missing, so a dangling link gives the same answer as an absent
  // path.
  if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

// Paths come from the page as carried text (a file name whose bytes are not
// UTF-8 among them); the file system and the programs started get the bytes.
// Texts naming a path go back carried, so the page shows those bytes.
std::string path_bytes(Call& c) { return text_to_bytes(c.args.text("path")); }

std::string folder_missing_text(const std::string& folder) { return "Folder does not exist: " + bytes_to_text(folder); }

Status launch_shell_tool(const std::vector<std::string>& args, const ToolPlaceholders& values) {
  // An empty value means the path has no form a Linux shell can use; this refuses even when no
  // argument names {wslPath}.
  if (values.wsl_path.empty()) return err("Cannot convert path for WSL");
  std::string script = build_shell_script(args, values);
  Status st = platform::run_script_in_terminal(script);
  if (!st) return err(platform::kShellLaunchFailedPrefix + st.error());
  return ok_status();
}

Status launch_native_tool(const std::string& raw_command, const std::vector<std::string>& args) {
  std::string command = trim(raw_command);
  if (command.empty()) return err("Tool command is empty");
  if (looks_like_document(command))
    return err("Refusing to launch '" + command + "' \u2014 that looks like a document, not a program");
  // A bare name such as "code" skips this test and is left to the launcher. A relative path such
  // as "bin/x" must exist from the current directory, while an absolute one goes on regardless.
  if (is_path_like_command(command)) {
    struct stat st;
    if (::stat(command.c_str(), &st) != 0 && !is_absolute_path_text(command))
      return err("Invalid tool command: " + command);
  }
  Status st = platform::launch_program(command, args);
  if (!st) return err("Failed to launch '" + command + "': " + st.error());
  return ok_status();
}

}  // namespace

CommandResult shell_open_external(Call& c) {
  std::string url = c.args.text("url");
  if (!starts_with(url, "https://") && !starts_with(url, "http://")) return err("Only http(s) URLs are allowed");
  DRAVELO_TRY(platform::open_url(url));
  return JsonText();
}

CommandResult shell_open_terminal(Call& c) {
  std::string path = path_bytes(c);
  DRAVELO_ASSIGN_OR_RETURN(std::string checked, validate_user_path(path));
  fs::path dir = checked;
  Kind kind = kind_of(checked);
  if (kind == Kind::File || kind == Kind::Other) {
    // A terminal needs a folder, so /a/b.txt opens in /a; a bare file name has an empty parent,
    // which becomes the current directory.
    dir = fs::path(checked).parent_path();
    if (dir.empty()) dir = ".";
  }
  // A terminal cannot start in a folder that is not there; saying so beats
  // the launcher's "not found", which reads as if no terminal were installed.
  if (kind == Kind::Missing) return err(folder_missing_text(checked));
  Status st = platform::open_terminal_in(dir);
  if (!st) {
    // The folder may have vanished since the first check; looking again keeps that from being
    // reported as a missing terminal.
    if (kind_of(dir.string()) != Kind::Folder) return err(folder_missing_text(dir.string()));
    return err(platform::kTerminalNotFoundPrefix + st.error());
  }
  return JsonText();
}

CommandResult shell_reveal_in_explorer(Call& c) {
  std::string path = path_bytes(c);
  DRAVELO_ASSIGN_OR_RETURN(std::string checked, validate_user_path(path));
  Kind kind = kind_of(checked);
  if (kind != Kind::File && kind != Kind::Folder) return err("Path does not exist");
  DRAVELO_TRY(platform::reveal_in_file_manager(checked, kind == Kind::File));
  return JsonText();
}

CommandResult shell_run_tool(Call& c) {
  std::string path = path_bytes(c);
  std::string command = c.args.text("command");
  std::vector<std::string> args = c.args.text_list("args");
  std::string kind = c.args.text("kind");

  // Taken before the path checks, so a call refused further down still uses up the 750 ms slot.
  DRAVELO_TRY(tool_launch_spacing().pass());
  DRAVELO_ASSIGN_OR_RETURN(std::string checked, validate_user_path(path));
  Kind what = kind_of(checked);
  if (what == Kind::Missing) return err("Path does not exist");
  std::error_code ec;
  // Links are resolved so the placeholders describe the real target; if that fails, the validated
  // path stands in for it.
  fs::path canonical = fs::canonical(checked, ec);
  if (ec) canonical = checked;
  ToolPlaceholders values = placeholders_for(canonical.string(), kind_of(canonical.string()) == Kind::File);

  if (kind == "wsl") {
    DRAVELO_TRY(launch_shell_tool(args, values));
  } else if (kind == "native") {
    DRAVELO_TRY(launch_native_tool(command, expand_native_args(args, values)));
  } else {
    return err("Unknown tool kind: " + kind);
  }
  return JsonText();
}

}  // namespace dravelo::shell
