#pragma once
// The GTK side of the desktop shell. Everything here that touches GTK or
// WebKit runs on the main thread; other threads reach it through on_main.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktop_shell/desktop_shell.hpp"
#include "desktop_shell/shared_answers.hpp"
#include "lib/app_context.hpp"
#include "lib/app_handle.hpp"
#include "lib/desktop_integration.hpp"
#include "lib/router.hpp"
#include "lib/single_instance.hpp"
#include "support/ascii_json.hpp"
#include "support/json_lift.hpp"

namespace dravelo::shell {

// Runs fn on the main loop (at once when called there already).
void on_main(std::function<void()> fn);

// The origin the application's pages are served from.
inline constexpr const char* kAppScheme = "dravelo-ui";
inline constexpr const char* kAppOrigin = "dravelo-ui://app";

// keybinder_init, once per process (main thread).
void keybinder_init_once();

// The 32 x 32 built-in image (RGBA, opaque, mostly #0B0F14) used for the
// window and the tray.
GdkPixbuf* builtin_icon();

// Global hot keys through keybinder (X11 key grabs).
class Hotkeys : public HotkeyService {
 public:
  using Handler = std::function<void(const std::string& accelerator)>;
  explicit Hotkeys(Handler on_show_app, Handler on_page_shortcut);
  void unregister_all() override;
  Status register_accelerator(const std::string& accelerator) override;  // the show-app key
  Status register_page_shortcut(const std::string& accelerator);
  Status unregister(const std::string& accelerator);
  bool is_registered(const std::string& accelerator) const;

 private:
  static void on_key(const char* keystring, void* self);
  Status bind(const std::string& accelerator, bool show_app);
  Handler on_show_app_;
  Handler on_page_shortcut_;
  std::map<std::string, bool> bound_;  // accelerator -> is the show-app key
};

// The tray icon and menu (StatusNotifierItem through AppIndicator).
class Tray {
 public:
  Tray() = default;
  ~Tray();
  Status build(AppHandle& app, const std::string& app_id, const std::filesystem::path& icon_folder);
  // Whether a tray host shows the icon; a window is never hidden without one.
  bool available() const { return connected_; }

 private:
  static void on_connection_changed(GObject*, gboolean connected, gpointer self);
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  bool connected_ = false;
};

// One answer to a message of the page: the envelope {"ok":…,"value"|"error":…}
// as JSON text, returned on the main loop. Answers exactly once.
//
// A small envelope is returned as one script string that the page parses.
// Long string values (a patch, a log) travel as strings of their own beside
// the envelope: the ones a command handed over verbatim (VerbatimParts, open
// while the command runs) and every other long value of a large envelope,
// lifted out (lift_long_strings). The page is then handed
// [envelope, marker, part…] and puts each value back where the marker and its
// index stand; a part that is an array of strings is joined first (long ASCII
// runs cut apart from the rest, ascii_runs, so the engine keeps them at one
// byte per character). The marker holds a token drawn once per process, so no
// text of the answer itself can pose as one. What is left is made pure ASCII
// (ascii_json) when still large, so the engine keeps it one byte per character.
// When the web process has the window's extension, such an answer goes to it
// in shared memory (SharedAnswerChannel) and the reply is only the number the
// page finds it by.
class PageReply {
 public:
  // Envelopes at least this long are made pure ASCII.
  static constexpr size_t kAsciiAnswerBytes = 64 * 1024;
  // String values at least this long travel apart from the envelope.
  static constexpr size_t kLiftedStringBytes = 32 * 1024;
  // ASCII runs at least this long within such a value are a piece of their own.
  static constexpr size_t kAsciiRunBytes = 256;

  PageReply(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<SharedAnswerChannel> shared = nullptr)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        shared_(std::move(shared)) {}
  ~PageReply() {
    if (!sent_.exchange(true)) deliver({R"({"ok":false,"error":"The command ended without an answer"})", {}});
  }
  void resolve(const std::string& json_text) { send(true, json_text); }
  void reject(const std::string& json_text) { send(false, json_text); }
  void reject_text(const std::string& message) { reject(dump_json(json(message))); }

  // The marker of lifted values in this process's answers.
  static const std::string& marker();

 private:
  void send(bool ok, const std::string& json_text);
  void deliver(LiftedJson answer);

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::shared_ptr<SharedAnswerChannel> shared_;
  std::atomic<bool> sent_{false};
};

class GtkShell : public AppHandle {
 public:
  GtkShell(const AppContext& context, const ShellOptions& options);
  ~GtkShell() override;

  int run(std::unique_ptr<InstanceLock> instance);

  // AppHandle
  Status emit(std::string_view event, const JsonText& payload) override;
  Status reregister_show_app_hotkey(const std::string& hotkey) override;
  bool has_main_window() const override { return window_alive_.load(); }
  void focus_main_window() override;
  void hide_main_window_to_tray() override;
  void exit_app(int code) override;
  Result<std::optional<std::filesystem::path>> pick_file(const std::string& title,
                                                         const std::optional<FileFilter>& filter) override;
  Result<std::optional<std::filesystem::path>> pick_folder(
      const std::string& title, const std::optional<std::filesystem::path>& start_folder) override;

 private:
  friend struct ShellCommands;
  void build_view();
  void build_window();
  void load_front_end();
  void install_test_commands();
  bool origin_allowed(const char* uri) const;
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void dispatch_message(const std::string& name, json args, const std::shared_ptr<PageReply>& reply);
  void prefetch_start_history();
  void run_shell_command(const std::string& name, const json& args, std::shared_ptr<PageReply> reply);
  void flush_events();
  bool minimize_to_tray() const;
  void on_close_requested(bool* cancel);
  // Runs `close` once no commit writes an index, at most kIndexWriteExitWait
  // from the first call, saying meanwhile what the program waits for.
  void close_after_index_writes(std::function<void()> close);
  void close_window_or_quit();
  void on_window_state(GdkEventWindowState* event);
  bool open_externally(const std::string& uri);

  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  const AppContext& context_;
  ShellOptions options_;
  CommandTable table_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<Router> router_;
  // What the page asked for before the start-up steps had ended, in order.
  struct HeldMessage {
    std::string name;
    json args;
    std::shared_ptr<PageReply> reply;
  };
  std::vector<HeldMessage> held_messages_;
  std::unique_ptr<Hotkeys> hotkeys_;
  Tray tray_;
  std::unique_ptr<InstanceLock> instance_;

  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<SharedAnswerChannel> shared_answers_ = std::make_shared<SharedAnswerChannel>();
  GtkWidget* window_ = nullptr;
  std::atomic<bool> window_alive_{false};
  int exit_code_ = 0;
  // The close waiting for the commits under way, and what shows it.
  std::function<void()> pending_close_;
  GtkWidget* wait_dialog_ = nullptr;

  std::mutex events_mu_;
  std::vector<std::pair<std::string, std::string>> pending_events_;
  bool flush_scheduled_ = false;
};

}  // namespace dravelo::shell
