/*
 * Builds the text of three per-user desktop entry files, which offer this program and a terminal
 * for a folder, and writes or deletes them. Adding builds all the texts in memory first and then
 * writes the files one after another, while removing needs just their paths. Both directions take
 * the paths from the same function, so they agree as long as the data folder setting stays the
 * same. Errors carry one common prefix.
 */
#include "platform/file_manager_menu.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/launcher.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::platform {

namespace fs = std::filesystem;

namespace {

// A relative or empty XDG_DATA_HOME counts as unset and leads to the default below the home
// folder. Without a home folder there is no result.
std::optional<fs::path> user_data_home() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::string prefixed(const std::string& detail) { return std::string(kFolderMenuUpdateFailed) + ": " + detail; }

struct MenuFile {
  fs::path path;
  std::string content;
  unsigned mode;
};

// Exec line of the terminal entry: the file manager passes the folder as one
// argument ($1), the emulator then starts in it.
Result<std::string> terminal_exec(const fs::path& terminal) {
  DRAVELO_ASSIGN_OR_RETURN(std::string term, desktop_exec_arg(terminal.string()));
  // sh receives: -c, the script, its $0 and the folder.
  DRAVELO_ASSIGN_OR_RETURN(std::string script, desktop_exec_arg("cd -- \"$1\" && exec \"$0\""));
  // sh takes the word after the script as $0 and the next one as $1: with /usr/bin/xterm and the
  // folder /srv/a it changes to /srv/a, then replaces itself with xterm. The folder arrives as an
  // argument and not as script text, so spaces or quotes in its name are not interpreted. %f stays
  // unquoted because field codes are not expanded reliably inside quotes.
  return "sh -c " + script + " " + term + " %f";
}

Result<std::vector<MenuFile>> build_files(const fs::path& exe) {
  auto files = folder_menu_files();
  // An empty list means that no data folder is known; the indexes 0 to 2 used below rely on
  // exactly three paths.
  if (files.size() != 3) return err(prefixed("no user data folder"));
  DRAVELO_ASSIGN_OR_RETURN(std::string exe_arg, desktop_exec_arg(exe.string()));
  fs::path terminal = "x-terminal-emulator";
  // Finding no terminal is no error here: the bare name is written instead and gets looked up when
  // the entry is used.
  if (auto t = find_terminal()) terminal = *t;
  DRAVELO_ASSIGN_OR_RETURN(std::string term_exec, terminal_exec(terminal));
  std::string open_exec = exe_arg + " --open-local %f";

  std::string open_app =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Open with Dravelo Desktop\n"
      "Icon=" +
      std::string(kAppId) +
      "\n"
      "Exec=" +
      open_exec +
      "\n"
      "MimeType=inode/directory;\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  std::string terminal_app =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Open in Terminal\n"
      "Icon=utilities-terminal\n"
      "Exec=" +
      term_exec +
      "\n"
      "MimeType=inode/directory;\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  std::string service_menu =
      "[Desktop Entry]\n"
      "Type=Service\n"
      "MimeType=inode/directory;\n"
      "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
      "Actions=openInDravelo;openInTerminal;\n"
      "\n"
      "[Desktop Action openInDravelo]\n"
      "Name=Open with Dravelo Desktop\n"
      "Icon=" +
      std::string(kAppId) +
      "\n"
      "Exec=" +
      open_exec +
      "\n"
      "\n"
      "[Desktop Action openInTerminal]\n"
      "Name=Open in Terminal\n"
      "Icon=utilities-terminal\n"
      "Exec=" +
      term_exec + "\n";
  // Service menus outside the system folders must be executable to be used.
  return std::vector<MenuFile>{
      {files[0], open_app, 0644}, {files[1], terminal_app, 0644}, {files[2], service_menu, 0755}};
}

}  // namespace

// The order matters: build_files pairs these paths with their contents and modes by index.
std::vector<fs::path> folder_menu_files() {
  auto base = user_data_home();
  if (!base) return {};
  std::string id(kAppId);
  return {*base / "applications" / (id + ".open-folder.desktop"),
          *base / "applications" / (id + ".open-terminal.desktop"), *base / "kio" / "servicemenus" / (id + ".desktop")};
}

Result<std::string> desktop_exec_arg(std::string_view arg) {
  if (!is_valid_utf8(arg)) return err(prefixed("the path is not valid UTF-8"));
  std::string quoted = "\"";
  for (char c : arg) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return err(prefixed("the path contains a control character"));
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // The key file reads "\\" as one backslash; "%" introduces field codes.
  std::string out;
  // This second pass works on the finished quoted text, so the backslashes added above are doubled
  // too: a$b 5% becomes "a\$b 5%" and then "a\\$b 5%%".
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out.push_back(c);
  }
  return out;
}

Status apply_folder_menu(FolderMenuOp op, const fs::path& exe) {
  switch (op) {
    case FolderMenuOp::RemoveLegacy: return ok_status();
    case FolderMenuOp::RemoveForCurrentUser: {
      for (const auto& f : folder_menu_files()) {
        // Both accepted codes mean that the file is not there, so removing twice succeeds. Another
        // error ends the loop and leaves the later files in place.
        if (::unlink(f.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return err(prefixed(os_error_text(errno)));
      }
      return ok_status();
    }
    case FolderMenuOp::AddForCurrentUser: {
      // A path that cannot be quoted fails here, before anything on disk has changed.
      DRAVELO_ASSIGN_OR_RETURN(std::vector<MenuFile> files, build_files(exe));
      for (const auto& f : files) {
        std::error_code ec;
        fs::create_directories(f.path.parent_path(), ec);
        if (ec) return err(prefixed(fs_error_text(ec)));
        Status st = write_file_atomic(f.path, f.content, f.mode);
        if (!st) return err(prefixed(st.error()));
      }
      return ok_status();
    }
  }
  return ok_status();
}

}  // namespace dravelo::platform
