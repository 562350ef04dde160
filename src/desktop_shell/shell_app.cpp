#include "desktop_shell/shell_app.hpp"

#include <glib-unix.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>
#include <utility>

#include "app/app_setup.hpp"
#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "commands/app/settings.hpp"
#include "desktop_shell/assets.hpp"
#include "desktop_shell/bridge_script.hpp"  // generated
#include "git_service/commits.hpp"
#include "lib/pending_actions.hpp"
#include "lib/runtime.hpp"
#include "lib/url_scheme.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/text.hpp"

// The start theme's resource bundle (start_theme/, compiled into the program).
extern "C" void dravelo_start_theme_register_resource(void);

namespace dravelo::shell {

namespace fs = std::filesystem;

namespace {

// Images load from the app and data: alone, so that no address in a document,
// however it is written, reaches a web host: what the user asks to see is
// fetched by the host and handed over as data:. GitHub's avatar host is the one
// outside origin, for the avatars the app itself draws from GitHub's answers.
const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https://avatars.githubusercontent.com; "
    "font-src 'self' data:; connect-src 'self'; media-src 'self' data:; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'";

#ifdef DRAVELO_DEVELOPMENT_BUILD
constexpr bool kDevelopmentBuild = true;
#else
constexpr bool kDevelopmentBuild = false;
#endif

// The development server is used instead of the embedded front end only in
// development builds, and only when asked for.
bool use_dev_server() {
  const char* v = std::getenv("DRAVELO_DEV_SERVER");
  return kDevelopmentBuild && v && std::string(v) == "1";
}

WebKitHardwareAccelerationPolicy acceleration_policy() {
  const char* v = std::getenv("DRAVELO_HW_ACCEL");
  std::string s = v ? v : "";
  if (s == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (s == "on-demand") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  // Without a GPU the software renderer only adds cost: first paint comes
  // sooner and the web process uses far less memory with it off.
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

// Start-up tracing for measuring where the time to the first screen goes:
// with DRAVELO_TRACE_START=1 each step is written to stderr as
// "start-trace <ms since the process started> <side> <step>", the page's own
// steps included (it reports them through "shell.__trace").
bool trace_start_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("DRAVELO_TRACE_START");
    return v && std::string(v) == "1";
  }();
  return enabled;
}

// The process's start on the boot clock, in ms (from /proc, in clock ticks).
double process_start_boot_ms() {
  static const double start = [] {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f) return 0.0;
    char buf[1024] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string stat(buf, n);
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    // Field 22 (starttime) is the 20th after the command name.
    auto fields = split(stat.substr(close + 2), ' ');
    if (fields.size() < 20) return 0.0;
    return std::stod(fields[19]) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }();
  return start;
}

double boot_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void trace_at(double since_start_ms, const char* side, const std::string& step) {
  std::fprintf(stderr, "start-trace %.1f %s %s\n", since_start_ms, side, step.c_str());
  std::fflush(stderr);
}

void trace_start(const std::string& step) {
  if (!trace_start_enabled()) return;
  trace_at(boot_ms(CLOCK_BOOTTIME) - process_start_boot_ms(), "host", step);
}

// A step the page timed on the wall clock (ms since the epoch).
void trace_page_step(const std::string& step, double epoch_ms) {
  double since_start = boot_ms(CLOCK_BOOTTIME) - process_start_boot_ms() - (boot_ms(CLOCK_REALTIME) - epoch_ms);
  trace_at(since_start, "page", step);
}

void trace_load_event(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static const char* const kNames[] = {"page load started", "page load redirected", "page load committed",
                                       "page load finished"};
  if (event >= 0 && static_cast<size_t>(event) < std::size(kNames)) trace_start(kNames[event]);
}

// A variable set for the start of this process only when the user has not set
// it, and removed again before the processes it must not reach are started.
struct StartVariable {
  const char* name;
  bool set_here = false;

  bool set(const char* value) {
    if (std::getenv(name)) return false;
    g_setenv(name, value, TRUE);
    return set_here = true;
  }
  void remove() {
    if (set_here) g_unsetenv(name);
    set_here = false;
  }
};

// With hardware acceleration off the web process paints into shared memory and
// this process only copies its frames to the window, so it needs no GL at all.
// Yet GTK (through GLX, when it opens the display) and WebKit (through EGL, when
// the web context is made) each probe the system's GL driver; without a GPU that
// loads Mesa's software renderer and the LLVM library under it, some 20 MB of
// this process's memory for nothing. GTK's probe is turned off with GDK_GL, and
// WebKit's by offering the EGL loader no vendor while the context is made (the
// loader reads its vendor list once); WebKit then has the web process paint into
// shared memory, as it does anyway with acceleration off. The EGL variable is
// gone again before the web process starts (it needs EGL). GDK_GL is left for
// the web process to inherit: its GTK would otherwise set up Mesa's GLX too,
// which a process painting into shared memory never uses, and which holds its
// first page back (by some 30 ms on a machine without a GPU). It is gone once
// the web process has been started, so that shells and tools started later
// inherit neither variable. A value the user set is kept. (GTK reads GDK_GL
// once, when it starts, in this process and in the web process.)
StartVariable gdk_gl{"GDK_GL"};
StartVariable egl_vendor_files{"__EGL_VENDOR_LIBRARY_FILENAMES"};

void keep_gl_out_of_host() {
  if (acceleration_policy() != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) return;
  gdk_gl.set("disable");
  egl_vendor_files.set("/dev/null");
}

// Before it starts the web process, WebKit asks the session bus for the
// accessibility bus's address and waits for the answer. Where that bus is not
// running yet (a session in which nothing accessible has started), D-Bus starts
// it first, and the window waits some 20 ms for it. Asked on a thread of its
// own as soon as the shell starts, while the toolkit and the web view are set
// up, the bus is running by the time WebKit asks, and GLib's shared connection
// to the session bus, which WebKit uses too, is open. Nothing waits for this
// thread: without a session bus or an accessibility bus it ends with nothing done.
void start_accessibility_bus() {
  std::thread([] {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    trace_start("accessibility bus running");
    g_object_unref(bus);
  }).detach();
}

// GTK parses its theme (some 170 KB of CSS for the stock one) when its
// settings are first made, which the web view's creation does, and WebKit
// starts the web process, the longest step to the first screen, only once the
// view exists: the parse, some 20 ms, held the web process back. Yet nothing
// of GTK's own is drawn before the window is shown: the window is the web
// page. So GTK starts with an empty theme of our own (start_theme/), and the
// user's theme is loaded in its place once the web process has been started,
// before the window is shown. A GTK_THEME the user set is kept, and then GTK
// starts with it.
StartVariable gtk_theme{"GTK_THEME"};
bool start_theme_used = false;

void start_with_empty_theme() {
  dravelo_start_theme_register_resource();
  start_theme_used = gtk_theme.set("DraveloStart");
}

// Makes GTK's settings with the start theme; nothing started from this process
// inherits GTK_THEME.
void make_settings_with_start_theme() {
  if (!start_theme_used) return;
  gtk_settings_get_default();
  gtk_theme.remove();
}

// GTK loads its theme again whenever the theme's name is announced as changed;
// without GTK_THEME the name is the user's (their settings, or the default).
void load_users_theme() {
  if (!start_theme_used) return;
  start_theme_used = false;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_notify(G_OBJECT(settings), "gtk-theme-name");
}

fs::path cache_home() {
  const char* x = std::getenv("XDG_CACHE_HOME");
  if (x && x[0] == '/') return x;
  return platform::home_dir().value_or("/tmp") / ".cache";
}

}  // namespace

void on_main(std::function<void()> fn) {
  // Run at once only on the thread that runs the main loop; everyone else
  // queues (a thread that merely could acquire the idle context must never
  // run window code itself).
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

const std::string& PageReply::marker() {
  static const std::string kMarker = std::string("\0dravelo-part:", 14) + uuid_v4() + ":";
  return kMarker;
}

void PageReply::send(bool ok, const std::string& json_text) {
  if (sent_.exchange(true)) return;
  std::vector<std::string> verbatim = VerbatimParts::take_for(this);
  std::string envelope = std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + json_text + "}";
  LiftedJson answer;
  if (envelope.size() >= kLiftedStringBytes) {
    answer = lift_long_strings(envelope, kLiftedStringBytes, marker(), verbatim.size());
  } else {
    answer.text = std::move(envelope);
  }
  if (!verbatim.empty()) {
    for (std::string& part : answer.parts) verbatim.push_back(std::move(part));
    answer.parts = std::move(verbatim);
  }
  if (answer.text.size() >= kAsciiAnswerBytes && !is_ascii(answer.text)) answer.text = ascii_json(answer.text);
  deliver(std::move(answer));
}

namespace {

JSCValue* js_string(JSCContext* context, std::string_view utf8) {
  GBytes* bytes = g_bytes_new_static(utf8.data(), utf8.size());
  JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return v;
}

// One long value: a string, or the array of its pieces when it mixes long
// ASCII runs with other text.
JSCValue* js_part(JSCContext* context, std::string_view utf8) {
  std::vector<std::string_view> pieces = ascii_runs(utf8, PageReply::kAsciiRunBytes);
  if (pieces.size() <= 1) return js_string(context, utf8);
  GPtrArray* items = g_ptr_array_new_full(static_cast<guint>(pieces.size()), g_object_unref);
  for (std::string_view piece : pieces) g_ptr_array_add(items, js_string(context, piece));
  JSCValue* v = jsc_value_new_array_from_garray(context, items);
  g_ptr_array_unref(items);
  return v;
}

}  // namespace

void PageReply::deliver(LiftedJson answer) {
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* context = context_;
  // The memory file is written here, on the command's thread.
  std::shared_ptr<SharedAnswer> laid_out;
  if (!answer.parts.empty() && shared_ && shared_->usable()) {
    auto laid = lay_out_shared_answer(answer, marker());
    if (laid.ok()) laid_out = std::make_shared<SharedAnswer>(std::move(laid).value());
  }
  on_main([reply, context, answer = std::move(answer), channel = shared_, laid_out]() mutable {
    JSCValue* v = nullptr;
    uint64_t token = laid_out ? channel->next_token() : 0;
    if (laid_out && channel->send(token, *laid_out)) {
      v = jsc_value_new_number(context, static_cast<double>(token));
    } else if (answer.parts.empty()) {
      v = jsc_value_new_string(context, answer.text.c_str());
    } else {
      GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
      g_ptr_array_add(items, jsc_value_new_string(context, answer.text.c_str()));
      // The marker holds a NUL character, so it is passed with its length.
      g_ptr_array_add(items, js_string(context, marker()));
      for (const std::string& part : answer.parts) g_ptr_array_add(items, js_part(context, part));
      v = jsc_value_new_array_from_garray(context, items);
      g_ptr_array_unref(items);
    }
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

GtkShell::GtkShell(const AppContext& context, const ShellOptions& options) : context_(context), options_(options) {
  register_all_commands(table_);
  if (options_.test_commands) install_test_commands();
}

GtkShell::~GtkShell() { shared_answers_->detach(); }

bool GtkShell::origin_allowed(const char* uri) const {
  if (!uri) return false;
  std::string u = uri;
  if (starts_with(u, std::string(kAppOrigin) + "/")) return true;
  return use_dev_server() && starts_with(u, context_.dev_server_url);
}

void GtkShell::build_view() {
  auto data_dir = platform::app_data_dir().value_or(fs::path("/tmp") / context_.identity.app_id);
  fs::path web_data = data_dir / "webview";
  fs::path web_cache = cache_home() / context_.identity.app_id / "webview";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  egl_vendor_files.remove();
  g_object_unref(data_manager);

  // Large answers reach the page through this extension when it is there;
  // without it they take the engine's message reply.
  if (auto extension = web_extension_dir()) {
    webkit_web_context_set_web_extensions_directory(web_context_, extension->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(web_context_, g_variant_new_string(kAppOrigin));
  }

  webkit_web_context_register_uri_scheme(web_context_, kAppScheme, &GtkShell::serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }

  content_manager_ = webkit_user_content_manager_new();
  g_signal_connect(content_manager_, "script-message-with-reply-received::dravelo",
                   G_CALLBACK(&GtkShell::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "dravelo", nullptr);

  std::string app_pages = std::string(kAppOrigin) + "/*";
  std::string dev_pages = context_.dev_server_url + "*";
  const char* allowed[] = {app_pages.c_str(), use_dev_server() ? dev_pages.c_str() : nullptr, nullptr};
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);

  if (const char* bench = std::getenv("DRAVELO_BENCH_FIRST_PAINT"); bench && std::string(bench) == "1") {
    // Benchmark only: the page reports its first paint after load.
    static const char* kReport =
        "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => "
        "window.webkit.messageHandlers.dravelo.postMessage({id: 0, name: 'shell.__first_paint', args: {}}))));";
    WebKitUserScript* report = webkit_user_script_new(kReport, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content_manager_, report);
    webkit_user_script_unref(report);
  }

  if (trace_start_enabled()) {
    WebKitUserScript* flag =
        webkit_user_script_new("window.__DRAVELO_TRACE_START__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content_manager_, flag);
    webkit_user_script_unref(flag);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_manager_, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy());
  webkit_settings_set_enable_developer_extras(settings, kDevelopmentBuild ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  if (trace_start_enabled()) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(&trace_load_event), nullptr);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  shared_answers_->attach(view_);
  g_signal_connect(view_, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                     if (g_strcmp0(webkit_user_message_get_name(message), "dravelo-extension-ready") != 0) return FALSE;
                     static_cast<GtkShell*>(self)->shared_answers_->set_ready(true);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<GtkShell*>(self)->shared_answers_->set_ready(false);
                   }),
                   this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->close_after_index_writes([shell] {
                       if (shell->window_) gtk_widget_destroy(shell->window_);
                     });
                   }),
                   this);
}

void GtkShell::build_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), context_.main_window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), context_.main_window.width, context_.main_window.height);
  GdkGeometry hints{};
  hints.min_width = context_.main_window.min_width;
  hints.min_height = context_.main_window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(GTK_WIDGET(view_), context_.main_window.min_width, context_.main_window.min_height);
  gtk_window_set_role(GTK_WINDOW(window_), context_.main_window.label.c_str());
  if (GdkPixbuf* icon = builtin_icon()) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     bool cancel = false;
                     static_cast<GtkShell*>(self)->on_close_requested(&cancel);
                     return cancel ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->on_window_state(e);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->window_alive_ = false;
                     shell->window_ = nullptr;
                     shell->view_ = nullptr;
                     shell->shared_answers_->detach();
                     gtk_main_quit();
                   }),
                   this);
  window_alive_ = true;
}

void GtkShell::load_front_end() {
  std::string uri = use_dev_server() ? context_.dev_server_url : std::string(kAppOrigin) + "/index.html";
  webkit_web_view_load_uri(view_, uri.c_str());
}

int GtkShell::run(std::unique_ptr<InstanceLock> instance) {
  instance_ = std::move(instance);
  trace_start("shell run");
  build_view();
  // The web process starts with the first load: as early as possible, while
  // the window is built and the start-up steps run. What the page asks for
  // meanwhile waits for them.
  load_front_end();
  // WebKit starts the web process within the first load, so it has inherited
  // GDK_GL by now.
  gdk_gl.remove();
  load_users_theme();
  build_window();
  trace_start("window built");

  keybinder_init_once();
  hotkeys_ = std::make_unique<Hotkeys>([this](const std::string&) { show_main_window(*this); },
                                       [this](const std::string& accel) {
                                         (void)emit("global-shortcut", JsonText(json{{"shortcut", accel}}));
                                       });

  ShellSetupSteps steps;
  steps.build_tray = [this]() -> Status {
    auto folder = instance_folder(context_.identity.app_id);
    return tray_.build(*this, context_.identity.app_id, folder.ok() ? folder.value() : fs::temp_directory_path());
  };
  steps.register_show_app_hotkey = [this](AppState& state) {
    register_show_app_hotkey(load_settings(state.app_data_dir).hotkey_show_app, *hotkeys_, std::cerr);
  };
  steps.register_url_scheme = [this]() -> Status {
    auto exe = platform::executable_path();
    if (!exe) return err("Cannot determine the path of the running program");
    for (const auto& scheme : context_.url_schemes)
      DRAVELO_TRY(register_url_scheme(url_scheme_registration_for_user(scheme, context_.identity.app_id, *exe)));
    return ok_status();
  };
  steps.start_urls = [this]() -> Result<std::vector<std::string>> {
    std::vector<std::string> all;
    for (const auto& scheme : context_.url_schemes)
      for (auto& u : start_urls(options_.args, scheme)) all.push_back(std::move(u));
    return all;
  };

  gtk_widget_show_all(window_);
  trace_start("window shown");

  auto state = setup_app(*this, platform::app_data_dir(), options_.args, steps);
  if (!state.ok()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", state.error().c_str());
    return 1;
  }
  state_ = std::move(state).value();
  router_ = std::make_unique<Router>(table_, state_.get(), *this);
  trace_start("router ready");
  prefetch_start_history();

  if (instance_) {
    instance_->listen([this](HandOff handoff) {
      on_main(
          [this, handoff = std::move(handoff)] { on_second_instance(*this, state_.get(), handoff.args, handoff.cwd); });
    });
  }

  for (auto& held : std::exchange(held_messages_, {})) dispatch_message(held.name, std::move(held.args), held.reply);
  // Told to end (at logout): as a close, which waits for a commit under way.
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->close_after_index_writes(
            [shell = static_cast<GtkShell*>(self)] { shell->close_window_or_quit(); });
        return G_SOURCE_CONTINUE;
      },
      this);
  gtk_main();

  // Plug-in runs still going end here with whatever they started; their own
  // processes would end with this program anyway, but not their children.
  platform::end_child_groups();
  if (hotkeys_) hotkeys_->unregister_all();
  instance_.reset();
  // Request threads may still be finishing commands that use the state and
  // the router; both live until the process ends.
  (void)state_.release();
  (void)router_.release();
  return exit_code_;
}

// A repository opened from the command line shows its history first: its
// first page is asked for here, while the web process starts and the page
// loads, and the page's own request joins the walk this starts. The answer
// itself is dropped.
void GtkShell::prefetch_start_history() {
  auto args = start_history_request(options_.args, state_->app_data_dir);
  if (!args) return;
  Router* router = router_.get();
  runtime::post_request([router, args = std::move(*args)] {
    trace_start("history prefetch started");
    auto dropped = std::make_shared<Reply>([](bool, const std::string&) { trace_start("history prefetch done"); });
    (void)router->invoke_handler(Request{"git_log", args, false, dropped});
  });
}

// --- Assets -------------------------------------------------------------------

void GtkShell::serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string u = uri ? uri : "";
  auto fail = [request](int status, const char* reason) {
    std::string body = std::to_string(status) + " " + reason;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  };
  if (!starts_with(u, std::string(kAppOrigin) + "/")) return fail(404, "Not Found");
  std::string path = asset_request_path(u.substr(std::string(kAppOrigin).size()));
  auto asset = load_asset(embedded_assets(), path);
  if (!asset.ok()) return fail(500, "Internal Server Error");
  if (!asset.value()) return fail(404, "Not Found");

  auto* body = new std::string(std::move(asset.value()->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset.value()->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them alone.
  soup_message_headers_append(headers, "Content-Type", asset.value()->content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- Navigation -----------------------------------------------------------------

bool GtkShell::open_externally(const std::string& uri) {
  if (!opener_url_allowed(uri)) return false;
  runtime::post_request([uri] {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      if (error) g_error_free(error);
      platform::ProcessSpec spec;
      spec.program = "xdg-open";
      spec.args = {uri};
      (void)platform::launch_detached(spec);
    }
  });
  return true;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (self->origin_allowed(uri) || u == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window never leaves the application; web links the user follows
  // open in the outside browser.
  if (webkit_navigation_action_is_user_gesture(action)) self->open_externally(u);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "dravelo-desktop");
  auto parts = split(self->context_.identity.version, '.');
  webkit_application_info_set_version(info, static_cast<guint64>(std::stoull(parts[0])),
                                      static_cast<guint64>(std::stoull(parts[1])),
                                      static_cast<guint64>(std::stoull(parts[2])));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                     return static_cast<GtkShell*>(s)->view_;
                   }),
                   self);
}

// --- Messages from the page ---------------------------------------------------------

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
  static_cast<GtkShell*>(self)->handle_message(value, reply);
  return TRUE;
}

void GtkShell::handle_message(JSCValue* value, WebKitScriptMessageReply* raw_reply) {
  auto reply = std::make_shared<PageReply>(raw_reply, jsc_value_get_context(value), shared_answers_);
  if (!view_ || !origin_allowed(webkit_web_view_get_uri(view_))) {
    reply->reject_text("Commands are accepted only from the application's own pages");
    return;
  }
  char* text = jsc_value_to_json(value, 0);
  std::string_view message_text = text ? text : "null";
  if (!json_depth_within(message_text)) {
    g_free(text);
    reply->reject_text(json_too_deep_text());
    return;
  }
  // The arguments are the page's to size: any number of values.
  auto parsed = parse_json_bounded(message_text, kAnyNumberOfJsonValues);
  g_free(text);
  json message = parsed.ok() ? std::move(parsed).value() : json();
  if (!message.is_object() || !message.contains("name") || !message["name"].is_string()) {
    reply->reject_text("A command message needs a name");
    return;
  }
  std::string name = message["name"].get<std::string>();
  // Moved, never copied: the arguments are the page's to size.
  json args = message.contains("args") ? std::move(message["args"]) : json::object();
  if (args.is_null()) args = json::object();

  if (name == "shell.__first_paint" && std::getenv("DRAVELO_BENCH_FIRST_PAINT")) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("first-paint-epoch-ms %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    std::fflush(stdout);
    reply->resolve("null");
    return;
  }
  if (name == "shell.__trace" && trace_start_enabled()) {
    const json& step = args.contains("step") ? args["step"] : json();
    const json& at = args.contains("epochMs") ? args["epochMs"] : json();
    if (step.is_string() && at.is_number()) trace_page_step(step.get<std::string>(), at.get<double>());
    reply->resolve("null");
    return;
  }
  if (trace_start_enabled()) trace_start("asked " + name);
  if (!router_) {
    held_messages_.push_back({std::move(name), std::move(args), std::move(reply)});
    return;
  }
  dispatch_message(name, std::move(args), reply);
}

void GtkShell::dispatch_message(const std::string& name, json args, const std::shared_ptr<PageReply>& reply) {
  if (starts_with(name, "shell.")) {
    if (!shell_command_granted(name)) {
      reply->reject_text(shell_command_refusal(name));
      return;
    }
    run_shell_command(name, args, reply);
    return;
  }

  // Host commands never run on the window's thread.
  Router* router = router_.get();
  runtime::post_request([router, name, args = std::move(args), reply]() mutable {
    // Long values a command hands over verbatim travel beside its answer.
    VerbatimParts verbatim(PageReply::marker(), reply.get());
    auto answer = std::make_shared<Reply>([reply, name](bool ok, const std::string& json_text) {
      if (trace_start_enabled()) trace_start("answered " + name);
      if (ok)
        reply->resolve(json_text);
      else
        reply->reject(json_text);
    });
    Request req{name, std::move(args), false, answer};
    if (!router->invoke_handler(std::move(req))) reply->reject_text(Router::not_found_text(name));
  });
}

// --- Events to the page -----------------------------------------------------------------

Status GtkShell::emit(std::string_view event, const JsonText& payload) {
  DRAVELO_TRY(check_event_name(event));
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(events_mu_);
    pending_events_.emplace_back(std::string(event), payload.text());
    if (!flush_scheduled_) flush_scheduled_ = schedule = true;
  }
  if (schedule) on_main([this] { flush_events(); });
  return ok_status();
}

void GtkShell::flush_events() {
  std::vector<std::pair<std::string, std::string>> events;
  {
    std::lock_guard<std::mutex> lock(events_mu_);
    events.swap(pending_events_);
    flush_scheduled_ = false;
  }
  if (!view_ || events.empty() || !origin_allowed(webkit_web_view_get_uri(view_))) return;
  std::string batch = "[";
  for (size_t i = 0; i < events.size(); ++i) {
    if (i) batch += ",";
    batch += "[" + dump_json(json(events[i].first)) + "," + events[i].second + "]";
  }
  batch += "]";
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "batch", g_variant_new_string(batch.c_str()));
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(view_,
                                                 "if (window.__DRAVELO_DISPATCH__) window.__DRAVELO_DISPATCH__(batch);",
                                                 -1, arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

// --- Window services ------------------------------------------------------------------------

void GtkShell::focus_main_window() {
  on_main([this] {
    if (!window_) return;
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_skip_taskbar_hint(w, FALSE);
    gtk_window_deiconify(w);
    gtk_widget_show(window_);
    gtk_window_present(w);
  });
}

void GtkShell::hide_main_window_to_tray() {
  on_main([this] {
    if (!window_) return;
    gtk_widget_hide(window_);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  });
}

void GtkShell::exit_app(int code) {
  on_main([this, code] {
    exit_code_ = code;
    close_after_index_writes([this] { close_window_or_quit(); });
  });
}

void GtkShell::close_window_or_quit() {
  if (window_)
    gtk_widget_destroy(window_);
  else
    gtk_main_quit();
}

void GtkShell::close_after_index_writes(std::function<void()> close) {
  bool waiting = static_cast<bool>(pending_close_);
  pending_close_ = std::move(close);
  if (waiting) return;
  std::vector<fs::path> running = state_ ? git::index_writes_running(state_->git) : std::vector<fs::path>{};
  if (running.empty()) {
    std::exchange(pending_close_, nullptr)();
    return;
  }
  // The commit's Git goes on after this program ends, but what it leaves
  // would only be tidied by the next command: a commit that ends soon is
  // waited for, and the wait is shown.
  std::string text = git::index_write_wait_text(running);
  std::fprintf(stderr, "%s\n", text.c_str());
  GtkWindow* parent = window_ && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr;
  wait_dialog_ = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(wait_dialog_), context_.main_window.title.c_str());
  gtk_window_set_deletable(GTK_WINDOW(wait_dialog_), FALSE);
  gtk_widget_show(wait_dialog_);
  struct Wait {
    GtkShell* shell;
    std::chrono::steady_clock::time_point until;
  };
  auto* wait = new Wait{this, std::chrono::steady_clock::now() + git::kIndexWriteExitWait};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<Wait*>(data);
        GtkShell* shell = w->shell;
        if (shell->state_ && !git::index_writes_running(shell->state_->git).empty() &&
            std::chrono::steady_clock::now() < w->until)
          return G_SOURCE_CONTINUE;
        if (shell->wait_dialog_) gtk_widget_destroy(std::exchange(shell->wait_dialog_, nullptr));
        std::exchange(shell->pending_close_, nullptr)();
        return G_SOURCE_REMOVE;
      },
      wait, +[](gpointer data) { delete static_cast<Wait*>(data); });
}

// The stored choice, read anew at every close and minimise (a missing or
// unusable settings file reads as off).
bool GtkShell::minimize_to_tray() const { return state_ && load_settings(state_->app_data_dir).minimize_to_tray; }

void GtkShell::on_close_requested(bool* cancel) {
  switch (decide_close(minimize_to_tray(), tray_.available())) {
    case CloseAction::Close:
      // A commit under way is waited for first (the window stays meanwhile).
      if (pending_close_ || (state_ && !git::index_writes_running(state_->git).empty())) {
        *cancel = true;
        close_after_index_writes([this] {
          if (window_) gtk_widget_destroy(window_);
        });
        break;
      }
      *cancel = false;
      break;
    case CloseAction::HideToTray:
      *cancel = true;
      hide_main_window_to_tray();
      break;
    case CloseAction::Minimize:
      *cancel = true;
      gtk_window_iconify(GTK_WINDOW(window_));
      break;
  }
}

void GtkShell::on_window_state(GdkEventWindowState* event) {
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return;
  if (!minimize_to_tray()) return;
  bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (hide_after_resize(true, minimized, tray_.available())) hide_main_window_to_tray();
}

Status GtkShell::reregister_show_app_hotkey(const std::string& hotkey) {
  on_main([this, hotkey] {
    if (hotkeys_) register_show_app_hotkey(hotkey, *hotkeys_, std::cerr);
  });
  return ok_status();
}

// --- Options and entry ----------------------------------------------------------------------------

ShellOptions shell_options_from_args(int argc, char** argv) {
  ShellOptions o;
  for (int i = 0; i < argc; ++i) {
    o.args.emplace_back(argv[i]);
    if (i > 0 && std::string(argv[i]) == "--automation") o.automation = true;
  }
  const char* tests = std::getenv("DRAVELO_E2E_TEST_COMMANDS");
  o.test_commands = o.automation && tests && std::string(tests) == "1";
  return o;
}

int run_desktop_shell(const AppContext& context, const ShellOptions& options) {
  platform::ignore_sigpipe();
  platform::ignore_sigxfsz();

  // A start while the program runs hands its arguments over and ends here,
  // before any window exists.
  std::unique_ptr<InstanceLock> instance;
  auto folder = instance_folder(context.identity.app_id);
  if (!folder.ok()) {
    std::fprintf(stderr, "Single-instance check unavailable: %s\n", folder.error().c_str());
  } else {
    std::error_code ec;
    HandOff mine{options.args, fs::current_path(ec).string()};
    auto outcome = InstanceLock::acquire(folder.value(), mine);
    if (!outcome.ok()) {
      std::fprintf(stderr, "%s\n", outcome.error().c_str());
      return 1;
    }
    if (outcome.value().handed_over) return 0;
    instance = std::move(outcome.value().primary);
  }

  trace_start("shell entered");
  keep_gl_out_of_host();
  start_with_empty_theme();
  // After the variables above are added: adding one can move the environment
  // while another thread reads it (removing one later cannot).
  start_accessibility_bus();
  g_set_prgname("dravelo-desktop");
  g_set_application_name(context.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Failed to open the display: is DISPLAY set?\n");
    return 1;
  }
  trace_start("toolkit ready");
  make_settings_with_start_theme();
  // The shell receives the events of the application's state, which lives
  // until the process ends (its request threads, terminal readers and
  // watchers may still be at work when the window closes): so does the shell.
  auto* shell = new GtkShell(context, options);
  return shell->run(std::move(instance));
}

}  // namespace dravelo::shell
