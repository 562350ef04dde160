/*
 * Starts desktop programs for a URL, a folder, a text file or a script and returns without waiting
 * for them to finish. Opening a URL, folder or text file tries the default application known to
 * GIO first and falls back to xdg-open when there is none or it fails to start. Showing something
 * in the file manager has a D-Bus request ahead of both. Terminals are looked up afresh on each
 * call, and everything not started through GIO passes through one helper that fills in a process
 * description.
 */
#include "platform/launcher.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/text.hpp"

namespace dravelo::platform {

namespace fs = std::filesystem;

namespace {

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. Null is
// accepted and gives a general text.
std::string take_gerror(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

Status launch_detached_program(const fs::path& program, std::vector<std::string> args, bool own_session,
                               std::optional<fs::path> cwd = std::nullopt) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.no_console = own_session;
  spec.cwd = std::move(cwd);
  return launch_detached(spec);
}

// Launches `app` on the given URIs through GIO. GIO starts the program with
// an argument vector built from its desktop entry, never through a shell.
Status launch_app_info(GAppInfo* app, const std::vector<std::string>& uris) {
  GList* list = nullptr;
  // The list borrows the strings of the vector, which must outlive the launch; for that reason
  // only the list nodes are freed below.
  for (const auto& u : uris) list = g_list_append(list, const_cast<char*>(u.c_str()));
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_uris(app, list, nullptr, &error);
  g_list_free(list);
  if (!ok) return err(take_gerror(error));
  return ok_status();
}

// The URI scheme of a URL ("https"), or empty.
std::string uri_scheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return ascii_lower(url.substr(0, colon));
}

Status xdg_open(const std::string& target) {
  auto program = find_program("xdg-open");
  // A missing xdg-open is reported with the system's text for a file that does not exist.
  if (!program) return err(os_error_text(ENOENT));
  return launch_detached_program(*program, {target}, false);
}

bool executable_file(const fs::path& p) {
  struct stat st;
  // Folders usually pass the X_OK test too, so the regular file check is what excludes them.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The option that makes an emulator run a command with its arguments.
const char* exec_flag_for(const fs::path& terminal) {
  // The choice goes by file name alone and links are not resolved, so an emulator reached as
  // x-terminal-emulator gets -e.
  std::string name = terminal.filename().string();
  if (name == "gnome-terminal") return "--";
  if (name == "xfce4-terminal") return "-x";
  return "-e";
}

std::string file_uri(const fs::path& path) {
  GError* error = nullptr;
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    if (error) g_error_free(error);
    return {};
  }
  std::string out(uri);
  g_free(uri);
  return out;
}

}  // namespace

Status open_url(std::string_view url) {
  std::string text(url);
  std::string scheme = uri_scheme(text);
  if (!scheme.empty()) {
    if (GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str())) {
      // A failure here is not returned: control goes on to xdg-open, and the final message
      // describes that second attempt.
      Status st = launch_app_info(app, {text});
      g_object_unref(app);
      if (st) return st;
    }
  }
  Status opened = xdg_open(text);
  if (opened) return opened;
  // The bare OS text ("No such file or directory") would not say what was
  // missing, nor where to choose another.
  bool installed = find_program("xdg-open").has_value();
  return err("No web browser could be started to open " + text + ": the desktop names no default web browser" +
             (installed ? ", and xdg-open failed (" + opened.error() + ")" : " and xdg-open is not installed") +
             ". Choose a default web browser in the desktop's settings (default applications).");
}

Result<fs::path> find_terminal() {
  if (auto p = find_program("x-terminal-emulator")) return *p;
  // The whole value is taken as one path or name, so it cannot carry options. A value that leads
  // to no program is passed over, and the search goes on with the list below.
  if (const char* t = std::getenv("TERMINAL"); t && *t) {
    std::string name(t);
    if (name[0] == '/') {
      if (executable_file(name)) return fs::path(name);
    } else if (auto p = find_program(name)) {
      return *p;
    }
  }
  for (const char* name : {"gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
    if (auto p = find_program(name)) return *p;
  }
  return err(
      "no terminal emulator is installed (looked for x-terminal-emulator, $TERMINAL, gnome-terminal, konsole, "
      "xfce4-terminal and xterm). Install one, or name the one to use in the TERMINAL environment variable "
      "(or choose it with update-alternatives --config x-terminal-emulator).");
}

Status open_terminal_in(const fs::path& dir) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path terminal, find_terminal());
  // The folder becomes the emulator's working folder, which every emulator
  // hands to the shell it starts.
  Status started = launch_detached_program(terminal, {}, false, dir);
  if (!started)
    return err(terminal.string() + " could not be started (" + started.error() +
               "). Name another terminal emulator in the TERMINAL environment variable (or choose it with "
               "update-alternatives --config x-terminal-emulator).");
  return started;
}

Status run_script_in_terminal(const std::string& script) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path terminal, find_terminal());
  // For gnome-terminal this runs: gnome-terminal -- bash -lc script. The script is one argument,
  // so its spaces and quotes reach bash unchanged.
  return launch_detached_program(terminal, {exec_flag_for(terminal), "bash", "-lc", script}, false);
}

Status reveal_in_file_manager(const fs::path& path, bool is_file) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // If the absolute path cannot be found, the given one is used; when that is relative it yields
  // no URI, and the request ends up with xdg-open.
  if (ec) abs = path;
  std::string uri = file_uri(abs);

  // A running (or activatable) file manager that speaks FileManager1. Only
  // an existing session bus is used: none is started for this.
  const char* bus_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!uri.empty() && bus_address && *bus_address) {
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
      const char* uris[] = {uri.c_str(), nullptr};
      // The arguments are an array of URIs and an empty startup id. The call waits for the reply,
      // at most 5000 milliseconds, so this function can block its caller that long. ShowItems
      // selects the entry in its folder, while ShowFolders opens the folder itself.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          is_file ? "ShowItems" : "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, &error);
      g_object_unref(bus);
      if (reply) {
        g_variant_unref(reply);
        return ok_status();
      }
    }
    // Reached when there was no bus connection or no reply; both leave their error here, and it is
    // dropped because the folder is opened another way below.
    if (error) g_error_free(error);
  }

  // Otherwise open the folder that holds the file (or the folder itself).
  fs::path folder = is_file ? abs.parent_path() : abs;
  std::string folder_uri = file_uri(folder);
  if (!folder_uri.empty()) {
    if (GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE)) {
      Status st = launch_app_info(app, {folder_uri});
      g_object_unref(app);
      if (st) return st;
    }
  }
  return xdg_open(folder.string());
}

Status open_in_text_editor(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  std::string uri = file_uri(abs);
  if (!uri.empty()) {
    if (GAppInfo* app = g_app_info_get_default_for_type("text/plain", FALSE)) {
      // As in open_url, an editor that fails to start is not an error yet, since xdg-open still
      // gets its turn.
      Status st = launch_app_info(app, {uri});
      g_object_unref(app);
      if (st) return st;
    }
  }
  return xdg_open(abs.string());
}

Status launch_program(const std::string& command, const std::vector<std::string>& args) {
  // The other launches through this helper pass false; a program started here gets its own session
  // and so is detached from this program's terminal.
  return launch_detached_program(command, args, true);
}

}  // namespace dravelo::platform
