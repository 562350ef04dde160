// The shell's own commands ("shell.<name>"): window queries, message and
// file dialogs, notifications, the opener, the updater, global shortcuts and
// the application's identity. Each runs on the main loop; the ones that wait
// for the user answer when the dialog closes.
#include <libnotify/notify.h>

#include <future>
#include <map>
#include <thread>

#include "desktop_shell/shell_app.hpp"
#include "desktop_shell/shell_commands.hpp"
#include "http/updater_service.hpp"
#include "lib/args.hpp"
#include "lib/runtime.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/text.hpp"

namespace dravelo::shell {

namespace fs = std::filesystem;

namespace {

// An empty optional equals no string, so an absent kind, like an unknown one such as "info", falls
// through to the plain information icon.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// A modal message box; `done` gets whether the user chose the positive button.
void show_message_box(GtkWidget* parent, const std::string& title, const std::string& message, GtkMessageType type,
                      bool ask, std::function<void(bool)> done) {
  // The message goes in as an argument of "%s" and not as the format itself, so a text such as
  // "100%s done" is shown literally and never read as a format. Without a parent the dialog simply
  // belongs to no window.
  GtkWidget* dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, type,
                                             ask ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A GTK signal carries one plain pointer, so the callback moves to the heap. The destroy
  // notifier below deletes it once the closure is finalized, which makes the dialog its owner;
  // nobody else may delete it.
  auto* fn = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
        auto* f = static_cast<std::function<void(bool)>*>(p);
        // Closing the dialog by its title bar or with Escape gives another response code, which
        // counts as "no".
        bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
        // The dialog goes first, so it is off the screen before `done` runs. GLib holds a
        // reference on the closure while its handler runs, so `f` still points to a live function
        // after the destroy.
        gtk_widget_destroy(GTK_WIDGET(d));
        (*f)(yes);
      }),
      fn, [](gpointer p, GClosure*) { delete static_cast<std::function<void(bool)>*>(p); }, GConnectFlags(0));
  // Returns at once without a nested main loop; the answer comes only through `done`.
  gtk_widget_show_all(dialog);
}

// A case-insensitive glob for one extension: "json" -> "*.[jJ][sS][oO][nN]".
std::string extension_glob(const std::string& ext) {
  // Digits and other plain bytes are copied, so "7z" becomes "*.7[zZ]". The extension is expected
  // without its leading dot, since the dot is put in here.
  std::string glob = "*.";
  for (char c : ext) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // In ASCII the two cases differ only in bit 0x20: 'J' (0x4A) gives 'j' (0x6A), and taking 32
      // away gives 'J' again.
      char lower = static_cast<char>(c | 0x20), upper = static_cast<char>(lower - 32);
      glob += std::string("[") + lower + upper + "]";
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A glob character within the extension is put in brackets so that it matches only itself:
      // "a?" becomes "*.[aA][?]".
      glob += std::string("[") + c + "]";
    } else {
      glob += c;
    }
  }
  return glob;
}

// Shows a native file chooser on the main loop; `done` gets the chosen paths
// (empty when cancelled).
void show_file_chooser(GtkWidget* parent, GtkFileChooserAction action, const std::string& title, bool multiple,
                       const std::vector<AppHandle::FileFilter>& filters, const std::optional<fs::path>& start,
                       const std::optional<std::string>& save_name, std::function<void(std::vector<fs::path>)> done) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                       : action == GTK_FILE_CHOOSER_ACTION_SAVE        ? "_Save"
                                                                       : "_Open";
  // The native chooser is not a widget and no window owns it: the reference taken here keeps it
  // alive while it is open, and the response handler gives it back.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent ? GTK_WINDOW(parent) : nullptr, action, accept, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple ? TRUE : FALSE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  // An existing directory is opened as it is. When saving, any other path contributes its parent,
  // so "/tmp/a.txt" opens "/tmp". For the open and folder actions a start that is no directory is
  // ignored. The error_code form keeps a missing or unreadable path from throwing here.
  if (start) {
    std::error_code ec;
    if (fs::is_directory(*start, ec))
      gtk_file_chooser_set_current_folder(fc, start->c_str());
    else if (action == GTK_FILE_CHOOSER_ACTION_SAVE && start->has_parent_path())
      gtk_file_chooser_set_current_folder(fc, start->parent_path().c_str());
  }
  // The name can be empty even when given: a save path ending in a slash that is not an existing
  // directory has an empty file name.
  if (save_name && !save_name->empty()) gtk_file_chooser_set_current_name(fc, save_name->c_str());

  // Owned by the signal closure, as in show_message_box: the function is deleted when the chooser
  // is finalized and its handlers go away.
  auto* fn = new std::function<void(std::vector<fs::path>)>(std::move(done));
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
        auto* f = static_cast<std::function<void(std::vector<fs::path>)>*>(p);
        std::vector<fs::path> chosen;
        // Any other response leaves `chosen` empty, and that is how every caller recognises a
        // cancelled dialog.
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* it = files; it; it = it->next) {
            // The list and each name in it are separate allocations handed to the caller. The name
            // is copied into a path before it is freed, and the list nodes are freed after the
            // loop.
            chosen.emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
          }
          g_slist_free(files);
        }
        (*f)(std::move(chosen));
        // Drops the reference from gtk_file_chooser_native_new. It comes after the callback
        // because the chooser, and with it the stored function, may be gone afterwards.
        g_object_unref(d);
      }),
      fn, [](gpointer p, GClosure*) { delete static_cast<std::function<void(std::vector<fs::path>)>*>(p); },
      GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

using Picked = Result<std::optional<fs::path>>;

// Called on a blocking-pool thread: shows the chooser on the main loop and
// waits for the user.
Picked wait_for_chooser(GtkWidget* const* window, GtkFileChooserAction action, std::string title,
                        std::vector<AppHandle::FileFilter> filters, std::optional<fs::path> start) {
  // std::function needs a copyable callable and std::promise can only be moved, so the promise is
  // shared. The chooser's callback holds it until the user answers, long after the function given
  // to on_main has returned.
  auto promise = std::make_shared<std::promise<std::optional<fs::path>>>();
  auto future = promise->get_future();
  on_main([window, action, title, filters, start, promise] {
    // The window pointer is read here, on the main loop, and not by the calling thread. That is
    // why the parameter is the address of the field: the chooser gets the parent that exists when
    // it is shown.
    show_file_chooser(*window, action, title, false, filters, start, std::nullopt,
                      [promise](std::vector<fs::path> chosen) {
                        // Cancelling is a successful result without a value, not an error, so
                        // callers must tell "no path" and "failed" apart.
                        if (chosen.empty())
                          promise->set_value(std::nullopt);
                        else
                          promise->set_value(chosen.front());
                      });
  });
  // Blocks without a time limit until the dialog closes. On the main thread this would never end:
  // on_main would show the chooser at once, and the wait would then stop the very loop that has to
  // deliver the response.
  return future.get();
}

}  // namespace

Result<std::optional<fs::path>> GtkShell::pick_file(const std::string& title, const std::optional<FileFilter>& filter) {
  // Without a filter the list stays empty and the chooser gets no filter at all, so it does not
  // narrow the files by type.
  std::vector<FileFilter> filters;
  if (filter) filters.push_back(*filter);
  return wait_for_chooser(&window_, GTK_FILE_CHOOSER_ACTION_OPEN, title, filters, std::nullopt);
}

Result<std::optional<fs::path>> GtkShell::pick_folder(const std::string& title,
                                                      const std::optional<fs::path>& start_folder) {
  // Blocks like pick_file, so it must not be called on the main thread either. The start folder
  // counts only if it exists as a directory.
  return wait_for_chooser(&window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, {}, start_folder);
}

namespace {

Status send_notification(const std::string& app_name, const std::string& title, const std::string& body) {
  // libnotify is set up by the first notification, with that call's application name. A failed
  // set-up is not tried again: `ready` stays false and every later call ends in the error below.
  // call_once makes this sound when several pool threads send at the same time.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [&app_name] { ready = notify_init(app_name.c_str()); });
  if (!ready) return err("Failed to show notification: the notification service is not available");
  // Notification servers read the body as markup; texts from outside are shown as they are.
  gchar* escaped = g_markup_escape_text(body.c_str(), -1);
  NotifyNotification* n = notify_notification_new(title.c_str(), escaped, nullptr);
  g_free(escaped);
  GError* error = nullptr;
  gboolean shown = notify_notification_show(n, &error);
  // Releases only the local object; the notification already handed to the server stays on the
  // screen.
  g_object_unref(n);
  if (!shown) {
    // The text is copied before the GError that owns it is freed.
    std::string detail = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return err("Failed to show notification: " + detail);
  }
  return ok_status();
}

// Shows a file in the file manager, selected; without a file manager on the
// session bus, opens its folder.
Status reveal_in_file_manager(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    // The call waits at most 3000 ms and does not start a service for the name, so with no file
    // manager on the bus it fails instead of launching one. Its error is not asked for, since
    // every failure leads to the same fallback. The synchronous wait is why callers run this on
    // the request pool.
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
    if (r) {
      shown = true;
      g_variant_unref(r);
    }
    g_object_unref(bus);
  }
  if (error) g_error_free(error);
  g_free(uri);
  if (shown) return ok_status();
  // xdg-open has no way to select a file, so it gets the containing folder: for "/tmp/a.txt" it
  // opens "/tmp".
  platform::ProcessSpec spec;
  spec.program = "xdg-open";
  spec.args = {fs::path(path).parent_path().string()};
  return platform::launch_detached(spec);
}

}  // namespace

// The handlers of the shell's own commands. Each answers through its reply,
// at once or when its dialog or background work ends; several commands that
// differ only in a detail share one handler, which tells them apart by name.
struct ShellCommands {
  using Handler = void (*)(GtkShell& shell, const std::string& name, Args& args, std::shared_ptr<PageReply> reply);

  static void app_name(GtkShell& shell, const std::string&, Args&, std::shared_ptr<PageReply> reply) {
    // resolve takes JSON text, so a string has to be serialised to get its quotes and escapes.
    // Handlers below pass literals such as "true" and "null" directly because those are JSON
    // already.
    reply->resolve(dump_json(json(shell.context_.identity.product_name)));
  }
  static void app_version(GtkShell& shell, const std::string&, Args&, std::shared_ptr<PageReply> reply) {
    reply->resolve(dump_json(json(shell.context_.identity.version)));
  }

  static void window_is_maximized(GtkShell& shell, const std::string&, Args&, std::shared_ptr<PageReply> reply) {
    // Without a window the answer is false, not an error.
    bool maximized = shell.window_ && gtk_window_is_maximized(GTK_WINDOW(shell.window_));
    reply->resolve(maximized ? "true" : "false");
  }
  static void window_toggle_maximize(GtkShell& shell, const std::string&, Args&, std::shared_ptr<PageReply> reply) {
    if (shell.window_) {
      if (gtk_window_is_maximized(GTK_WINDOW(shell.window_)))
        gtk_window_unmaximize(GTK_WINDOW(shell.window_));
      else
        gtk_window_maximize(GTK_WINDOW(shell.window_));
    }
    // Also answered when there is no window to toggle, so the page cannot tell the two cases
    // apart.
    reply->resolve("null");
  }

  // shell.dialog_message and shell.dialog_ask.
  static void message_dialog(GtkShell& shell, const std::string& name, Args& args, std::shared_ptr<PageReply> reply) {
    auto title = args.opt_text("title");
    std::string message = args.text("message");
    auto kind = args.opt_text("kind");
    bool ask = name == "shell.dialog_ask";
    std::string window_title = title.value_or(shell.context_.identity.product_name);
    // The handler returns while the dialog is still open. The captured shared_ptr keeps the reply
    // alive until then; otherwise its destructor would tell the page that the command ended
    // without an answer. Only the ask form reports the choice, the plain message answers null
    // whatever was pressed.
    show_message_box(shell.window_, window_title, message, message_type(kind), ask,
                     [reply, ask](bool yes) { reply->resolve(ask ? (yes ? "true" : "false") : "null"); });
  }
  static void dialog_open(GtkShell& shell, const std::string&, Args& args, std::shared_ptr<PageReply> reply) {
    using FileFilter = GtkShell::FileFilter;
    bool directory = args.opt_bool("directory").value_or(false);
    bool multiple = args.opt_bool("multiple").value_or(false);
    auto title = args.opt_text("title");
    // The filters are decoded in full before any dialog appears, so a malformed one leads to an
    // error and not to a half-configured chooser. Within a filter both fields are optional: a
    // missing name becomes "Files" and missing extensions leave an empty list.
    auto filters = args.opt_record("filters", [](const json& v) {
      if (!v.is_array()) throw_invalid_type(v, "a sequence");
      std::vector<FileFilter> out;
      for (const auto& f : v) {
        if (!f.is_object()) throw_invalid_type(f, "struct DialogFilter");
        FileFilter filter;
        filter.name = f.contains("name") ? decode_string(f["name"]) : "Files";
        if (f.contains("extensions")) filter.extensions = decode_string_list(f["extensions"]);
        out.push_back(std::move(filter));
      }
      return out;
    });
    auto start = args.opt_text("defaultPath");
    std::optional<fs::path> start_path;
    // show_file_chooser uses this only when it is an existing directory; a path to a file has no
    // effect when opening.
    if (start) start_path = fs::path(*start);
    show_file_chooser(shell.window_, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                      title.value_or(directory ? "Select folder" : "Select file"), multiple,
                      filters.value_or(std::vector<FileFilter>{}), start_path, std::nullopt,
                      [reply, multiple](std::vector<fs::path> chosen) {
                        // The shape of the answer follows the request and not the number of files:
                        // null when cancelled, one string without `multiple`, and an array with
                        // it, even for a single file. Paths may hold bytes that are not UTF-8,
                        // which JSON cannot carry, hence lossy_utf8.
                        if (chosen.empty()) return reply->resolve("null");
                        if (!multiple) return reply->resolve(dump_json(json(lossy_utf8(chosen.front().string()))));
                        json list = json::array();
                        for (const auto& p : chosen) list.push_back(lossy_utf8(p.string()));
                        reply->resolve(dump_json(list));
                      });
  }
  static void dialog_save(GtkShell& shell, const std::string&, Args& args, std::shared_ptr<PageReply> reply) {
    auto title = args.opt_text("title");
    auto default_path = args.opt_text("defaultPath");
    std::optional<fs::path> start;
    std::optional<std::string> file_name;
    // A directory only sets where the dialog starts. Any other path also suggests a name:
    // "/tmp/a.txt" is passed whole as the start, show_file_chooser reduces it to "/tmp", and
    // "a.txt" fills the name field. A bare "a.txt" has no parent, so only the name is set.
    if (default_path) {
      fs::path p(*default_path);
      std::error_code ec;
      if (fs::is_directory(p, ec)) {
        start = p;
      } else {
        start = p;
        file_name = p.filename().string();
      }
    }
    show_file_chooser(shell.window_, GTK_FILE_CHOOSER_ACTION_SAVE, title.value_or("Save"), false, {}, start, file_name,
                      [reply](std::vector<fs::path> chosen) {
                        if (chosen.empty()) return reply->resolve("null");
                        reply->resolve(dump_json(json(lossy_utf8(chosen.front().string()))));
                      });
  }

  static void notification_is_permission_granted(GtkShell&, const std::string&, Args&,
                                                 std::shared_ptr<PageReply> reply) {
    // A fixed answer: nothing is asked of the desktop. Whether a notification can really be shown
    // comes out only in notification_send.
    reply->resolve("true");
  }
  static void notification_request_permission(GtkShell&, const std::string&, Args&, std::shared_ptr<PageReply> reply) {
    // The inner quotes belong to the answer, which must be a JSON string.
    reply->resolve("\"granted\"");
  }
  static void notification_send(GtkShell& shell, const std::string&, Args& args, std::shared_ptr<PageReply> reply) {
    std::string title = args.text("title");
    std::string body = args.opt_text("body").value_or("");
    std::string app_name = shell.context_.identity.product_name;
    // Showing a notification waits for the session bus, so it leaves the main loop. The texts are
    // captured by value because `args` ends with run_shell_command, before this work may have run.
    runtime::post_request([reply, app_name, title, body] {
      Status shown = send_notification(app_name, title, body);
      if (shown.ok())
        reply->resolve("null");
      else
        reply->reject_text(shown.error());
    });
  }

  static void opener_open_url(GtkShell& shell, const std::string&, Args& args, std::shared_ptr<PageReply> reply) {
    std::string url = args.text("url");
    // open_externally decides whether the URL is acceptable; a refusal reaches the page as an
    // error that names the URL.
    if (!shell.open_externally(url)) return reply->reject_text("Not allowed to open URL: " + url);
    reply->resolve("null");
  }
  static void opener_reveal(GtkShell&, const std::string&, Args& args, std::shared_ptr<PageReply> reply) {
    // Carried text from the page: the file manager gets the file's bytes.
    std::string path = text_to_bytes(args.text("path"));
    // The bus call can take seconds and would freeze the window on the main loop, so it runs on
    // the request pool with its own copy of the path.
    runtime::post_request([reply, path] {
      Status shown = reveal_in_file_manager(path);
      if (shown.ok())
        reply->resolve("null");
      else
        reply->reject_text(shown.error());
    });
  }

  // shell.updater_check and shell.updater_download_and_install. The network
  // work runs on the request pool; progress reaches the page as
  // "updater-progress" events.
  static void update(GtkShell& shell, const std::string& name, Args& args, std::shared_ptr<PageReply> reply) {
    // One service for the process, built at the first updater command and shared by the check and
    // the install. Being static, it is used in the work below without a capture.
    static updater::Service service(shell.resource_dir(), platform::executable_dir(), shell.context_.identity.version);
    bool check = name == "shell.updater_check";
    // Only the install needs `rid`; a check never reads the argument, so it may be absent there.
    uint64_t rid = check ? 0 : args.u64("rid");
    GtkShell* self = &shell;
    runtime::post_request([self, reply, check, rid] {
      if (check) {
        auto found = service.check();
        return found.ok() ? reply->resolve(dump_json(*found)) : reply->reject_text(found.error());
      }
      // The progress callback hands each step to emit and drops the status: an event that cannot
      // be delivered does not stop the installation. The reply is sent only after install has
      // returned.
      Status installed =
          service.install(rid, [self](const json& e) { (void)self->emit("updater-progress", JsonText(e)); });
      installed.ok() ? reply->resolve("null") : reply->reject_text(installed.error());
    });
  }

  // shell.global_shortcut_register, _unregister and _is_registered.
  static void global_shortcut(GtkShell& shell, const std::string& name, Args& args, std::shared_ptr<PageReply> reply) {
    std::string shortcut = args.text("shortcut");
    // All three commands go through the same normalising and parsing, so different spellings that
    // give the same accelerator refer to the same key. Errors quote the shortcut as the page wrote
    // it.
    std::string normalized = normalize_hotkey(shortcut);
    auto accel = parse_hotkey(normalized);
    if (!accel.ok()) return reply->reject_text("Invalid shortcut '" + shortcut + "': " + accel.error());
    if (name == "shell.global_shortcut_is_registered")
      return reply->resolve(shell.hotkeys_->is_registered(accel.value()) ? "true" : "false");
    // The is_registered form has already returned, so whatever is not the register command here is
    // the unregister one. A name newly mapped to this handler needs its own branch, or it would
    // unregister.
    Status done = name == "shell.global_shortcut_register" ? shell.hotkeys_->register_page_shortcut(accel.value())
                                                           : shell.hotkeys_->unregister(accel.value());
    if (!done.ok()) return reply->reject_text(done.error());
    reply->resolve("null");
  }
  static void global_shortcut_unregister_all(GtkShell& shell, const std::string&, Args&,
                                             std::shared_ptr<PageReply> reply) {
    shell.hotkeys_->unregister_all();
    reply->resolve("null");
  }

  static const std::map<std::string_view, Handler>& handlers() {
    // Built on first use and unchanged afterwards. The keys view string literals, which live as
    // long as the program. A command added here is both dispatched by run_shell_command and listed
    // by handled_shell_commands.
    static const std::map<std::string_view, Handler> table = {
        {"shell.app_name", app_name},
        {"shell.app_version", app_version},
        {"shell.window_is_maximized", window_is_maximized},
        {"shell.window_toggle_maximize", window_toggle_maximize},
        {"shell.dialog_message", message_dialog},
        {"shell.dialog_ask", message_dialog},
        {"shell.dialog_open", dialog_open},
        {"shell.dialog_save", dialog_save},
        {"shell.notification_is_permission_granted", notification_is_permission_granted},
        {"shell.notification_request_permission", notification_request_permission},
        {"shell.notification_send", notification_send},
        {"shell.opener_open_url", opener_open_url},
        {"shell.opener_reveal", opener_reveal},
        {"shell.updater_check", update},
        {"shell.updater_download_and_install", update},
        {"shell.global_shortcut_register", global_shortcut},
        {"shell.global_shortcut_unregister", global_shortcut},
        {"shell.global_shortcut_is_registered", global_shortcut},
        {"shell.global_shortcut_unregister_all", global_shortcut_unregister_all},
    };
    return table;
  }
};

// The names come out sorted, as the map keeps them, and remain valid after the return because they
// view the literals of the handler table.
std::vector<std::string_view> handled_shell_commands() {
  std::vector<std::string_view> names;
  for (const auto& [name, handler] : ShellCommands::handlers()) names.push_back(name);
  return names;
}

void GtkShell::run_shell_command(const std::string& name, const json& payload, std::shared_ptr<PageReply> reply) {
  const auto& handlers = ShellCommands::handlers();
  auto handler = handlers.find(name);
  if (handler == handlers.end()) return reply->reject_text(shell_command_refusal(name));
  // Lives only until this function returns. A handler that answers later must copy what it needs
  // and must not keep a reference to the Args.
  Args args(name, payload);
  try {
    // The handler gets its own copy of the shared pointer, so the catch below can still answer if
    // decoding throws.
    handler->second(*this, name, args, reply);
  } catch (const DecodeError& e) {
    // Only a bad argument is turned into an answer for the page; other decoding errors go on to
    // the caller.
    if (!e.is_argument()) throw;
    reply->reject_text(e.what());
  }
}

// --- Test-only commands (automation with DRAVELO_E2E_TEST_COMMANDS=1) -----------

void GtkShell::install_test_commands() {
  table_.add("test_echo", Shape::Sync, [](Call& c) -> CommandResult { return JsonText(c.args.value("value")); });
  // How many answers went to the page through the web process extension.
  table_.add("test_shared_answers", Shape::Sync, [this](Call&) -> CommandResult {
    return JsonText(json{{"sent", shared_answers_->sent()}});
  });
  // A patch-like answer of about `bytes` bytes, made once per size, so that
  // the bridge's own cost can be measured apart from the command's: as JSON
  // text, or with the patch handed over verbatim as the diff commands do.
  table_.add("test_large_answer", Shape::Sync, [](Call& c) -> CommandResult {
    static std::mutex mu;
    static std::map<uint64_t, std::string> made;
    uint32_t bytes = c.args.u32("bytes");
    bool ascii = c.args.opt_bool("ascii").value_or(false);
    bool verbatim = c.args.opt_bool("verbatim").value_or(false);
    std::string patch;
    {
      std::lock_guard<std::mutex> lock(mu);
      // The key packs both options: 1000 bytes give 2001 with ascii and 2000 without. Widening to
      // 64 bits first keeps the doubling from overflowing. Only a fresh entry is filled, so
      // repeated calls measure the bridge and not the generation.
      auto [at, fresh] = made.try_emplace(uint64_t(bytes) * 2 + (ascii ? 1 : 0));
      // The size is checked between whole lines, so the text ends with a complete line and usually
      // exceeds `bytes` a little; zero bytes give an empty patch.
      for (uint32_t i = 0; fresh && at->second.size() < bytes; ++i) {
        at->second += (i % 2 ? "+" : "-");
        at->second += "  const value" + std::to_string(i) + " = compute(" + std::to_string(i) + ", after);";
        if (i % 40 == 0) at->second += ascii ? " -- deja vu" : " \u2014 d\u00e9j\u00e0 vu";
        at->second += '\n';
      }
      // Copied while the lock is still held; the rest of the work then uses only the local string.
      patch = at->second;
    }
    std::string text = "{\"patch\":";
    // When append_verbatim returns false the patch is written as an ordinary JSON string, so the
    // answer stays complete either way.
    if (!verbatim || !append_verbatim(text, patch)) text += dump_json(json(patch));
    return JsonText::raw(text + ",\"isBinary\":false}");
  });
  table_.add("test_fail", Shape::Sync, [](Call& c) -> CommandResult { return err(c.args.text("message")); });
  table_.add("test_sleep", Shape::Sync, [](Call& c) -> CommandResult {
    uint32_t ms = c.args.u32("ms");
    // Blocks the thread that runs the command for the whole time.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return JsonText(json(ms));
  });
  table_.add("test_emit", Shape::Sync, [](Call& c) -> CommandResult {
    std::string event = c.args.text("event");
    json payload = c.args.value("payload");
    DRAVELO_TRY(c.app().emit(event, JsonText(payload)));
    return JsonText();
  });
  table_.add("test_window_state", Shape::Sync, [this](Call&) -> CommandResult {
    // GTK may only be asked on the main loop, so the values are gathered there. Unlike in
    // wait_for_chooser, the promise is fulfilled within the posted function itself, so the wait
    // does not depend on the user.
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    on_main([this, promise] {
      json s = json::object();
      s["exists"] = window_ != nullptr;
      // The keys from "visible" to "trayAvailable" exist only with a window; "exists" and
      // "nativeButtonPadding" are present in every answer.
      if (window_) {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        s["visible"] = gtk_widget_get_visible(window_) ? true : false;
        s["skipTaskbar"] = gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window_)) ? true : false;
        s["width"] = w;
        s["height"] = h;
        s["trayAvailable"] = tray_.available();
      }
      // Whether GTK's own widgets (dialogs, menus) are drawn in a theme: a
      // button's padding comes from it.
      GtkWidget* button = g_object_ref_sink(gtk_button_new());
      // The button is never shown or put into a container. Its floating reference was sunk above,
      // so the unref below is what frees it.
      GtkBorder padding{};
      gtk_style_context_get_padding(gtk_widget_get_style_context(button), GTK_STATE_FLAG_NORMAL, &padding);
      s["nativeButtonPadding"] = padding.left;
      g_object_unref(button);
      promise->set_value(s);
    });
    return JsonText(future.get());
  });
  table_.add("test_hide_window", Shape::Sync, [this](Call&) -> CommandResult {
    hide_main_window_to_tray();
    return JsonText();
  });
  table_.add("test_close_window", Shape::Sync, [this](Call&) -> CommandResult {
    // Asks the window to close as its close button does.
    on_main([this] {
      if (window_) gtk_window_close(GTK_WINDOW(window_));
    });
    return JsonText();
  });
}

}  // namespace dravelo::shell
