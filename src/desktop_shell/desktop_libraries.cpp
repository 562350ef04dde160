// The tray icon, global hot key and notification libraries are opened when they
// are first used, after the window has asked for its web process, instead of
// when the program starts: linked in, they (with D-Bus menus and their other
// needs) added some 15-25 ms of loading before the first line of the program,
// all of it before that request.
//
// The functions the shell calls are defined here with the libraries' own names
// and forward to theirs. A library that cannot be opened answers as the
// library does when its service is missing: no indicator, hot keys not
// supported, notifications not initialised; the callers say so.

#include <dlfcn.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <cstdio>
#include <mutex>

namespace {

// Opens `file` once and looks up each of `names` in it; null pointers when the
// library or one of the names is missing.
template <size_t N>
void open_library(const char* file, const char* const (&names)[N], void* (&out)[N]) {
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s cannot be opened: %s\n", file, dlerror());
    return;
  }
  void* found[N] = {};
  for (size_t i = 0; i < N; ++i) {
    found[i] = dlsym(library, names[i]);
    if (!found[i]) {
      std::fprintf(stderr, "%s lacks %s\n", file, names[i]);
      return;
    }
  }
  for (size_t i = 0; i < N; ++i) out[i] = found[i];
}

template <typename F>
F* as(void* p) {
  return reinterpret_cast<F*>(p);
}

enum Indicator { kNewWithPath, kSetMenu, kSetSecondaryTarget, kSetStatus, kSetTitle, kIndicatorCount };
void* const* indicator() {
  static void* fns[kIndicatorCount] = {};
  static std::once_flag once;
  static const char* const names[kIndicatorCount] = {"app_indicator_new_with_path", "app_indicator_set_menu",
                                                     "app_indicator_set_secondary_activate_target",
                                                     "app_indicator_set_status", "app_indicator_set_title"};
  std::call_once(once, [] { open_library("libayatana-appindicator3.so.1", names, fns); });
  return fns;
}

enum Keys { kInit, kBind, kSupported, kUnbindAll, kKeysCount };
void* const* keys() {
  static void* fns[kKeysCount] = {};
  static std::once_flag once;
  static const char* const names[kKeysCount] = {"keybinder_init", "keybinder_bind", "keybinder_supported",
                                                "keybinder_unbind_all"};
  std::call_once(once, [] { open_library("libkeybinder-3.0.so.0", names, fns); });
  return fns;
}

enum Notify { kNotifyInit, kNotificationNew, kNotificationShow, kNotifyCount };
void* const* notifications() {
  static void* fns[kNotifyCount] = {};
  static std::once_flag once;
  static const char* const names[kNotifyCount] = {"notify_init", "notify_notification_new", "notify_notification_show"};
  std::call_once(once, [] { open_library("libnotify.so.4", names, fns); });
  return fns;
}

}  // namespace

extern "C" {

AppIndicator* app_indicator_new_with_path(const gchar* id, const gchar* icon_name, AppIndicatorCategory category,
                                          const gchar* icon_theme_path) {
  auto f = as<AppIndicator*(const gchar*, const gchar*, AppIndicatorCategory, const gchar*)>(indicator()[kNewWithPath]);
  return f ? f(id, icon_name, category, icon_theme_path) : nullptr;
}

// The setters are only reached with an indicator, so with the library open.
void app_indicator_set_menu(AppIndicator* self, GtkMenu* menu) {
  as<void(AppIndicator*, GtkMenu*)>(indicator()[kSetMenu])(self, menu);
}

void app_indicator_set_secondary_activate_target(AppIndicator* self, GtkWidget* item) {
  as<void(AppIndicator*, GtkWidget*)>(indicator()[kSetSecondaryTarget])(self, item);
}

void app_indicator_set_status(AppIndicator* self, AppIndicatorStatus status) {
  as<void(AppIndicator*, AppIndicatorStatus)>(indicator()[kSetStatus])(self, status);
}

void app_indicator_set_title(AppIndicator* self, const gchar* title) {
  as<void(AppIndicator*, const gchar*)>(indicator()[kSetTitle])(self, title);
}

void keybinder_init() {
  if (auto f = as<void()>(keys()[kInit])) f();
}

gboolean keybinder_supported() {
  auto f = as<gboolean()>(keys()[kSupported]);
  return f ? f() : FALSE;
}

gboolean keybinder_bind(const char* keystring, KeybinderHandler handler, void* user_data) {
  auto f = as<gboolean(const char*, KeybinderHandler, void*)>(keys()[kBind]);
  return f ? f(keystring, handler, user_data) : FALSE;
}

void keybinder_unbind_all(const char* keystring) {
  if (auto f = as<void(const char*)>(keys()[kUnbindAll])) f(keystring);
}

gboolean notify_init(const char* app_name) {
  auto f = as<gboolean(const char*)>(notifications()[kNotifyInit]);
  return f ? f(app_name) : FALSE;
}

// Only reached once notify_init succeeded, so with the library open.
NotifyNotification* notify_notification_new(const char* summary, const char* body, const char* icon) {
  return as<NotifyNotification*(const char*, const char*, const char*)>(notifications()[kNotificationNew])(summary,
                                                                                                           body, icon);
}

gboolean notify_notification_show(NotifyNotification* notification, GError** error) {
  return as<gboolean(NotifyNotification*, GError**)>(notifications()[kNotificationShow])(notification, error);
}

}  // extern "C"
