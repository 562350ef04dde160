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

#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include "platform/shared_library.hpp"

namespace {

using dravelo::platform::LazySharedLibrary;

enum Indicator { kNewWithPath, kSetMenu, kSetSecondaryTarget, kSetStatus, kSetTitle };
constexpr const char* kIndicatorNames[] = {"app_indicator_new_with_path", "app_indicator_set_menu",
                                           "app_indicator_set_secondary_activate_target", "app_indicator_set_status",
                                           "app_indicator_set_title"};
LazySharedLibrary& indicator() {
  static LazySharedLibrary library("libayatana-appindicator3.so.1", kIndicatorNames);
  return library;
}

enum Keys { kInit, kBind, kSupported, kUnbindAll };
constexpr const char* kKeysNames[] = {"keybinder_init", "keybinder_bind", "keybinder_supported",
                                      "keybinder_unbind_all"};
LazySharedLibrary& keys() {
  static LazySharedLibrary library("libkeybinder-3.0.so.0", kKeysNames);
  return library;
}

enum Notify { kNotifyInit, kNotificationNew, kNotificationShow };
constexpr const char* kNotifyNames[] = {"notify_init", "notify_notification_new", "notify_notification_show"};
LazySharedLibrary& notifications() {
  static LazySharedLibrary library("libnotify.so.4", kNotifyNames);
  return library;
}

}  // namespace

extern "C" {

AppIndicator* app_indicator_new_with_path(const gchar* id, const gchar* icon_name, AppIndicatorCategory category,
                                          const gchar* icon_theme_path) {
  auto f = indicator().get<AppIndicator*(const gchar*, const gchar*, AppIndicatorCategory, const gchar*)>(kNewWithPath);
  return f ? f(id, icon_name, category, icon_theme_path) : nullptr;
}

// The setters are only reached with an indicator, so with the library open.
void app_indicator_set_menu(AppIndicator* self, GtkMenu* menu) {
  indicator().get<void(AppIndicator*, GtkMenu*)>(kSetMenu)(self, menu);
}

void app_indicator_set_secondary_activate_target(AppIndicator* self, GtkWidget* item) {
  indicator().get<void(AppIndicator*, GtkWidget*)>(kSetSecondaryTarget)(self, item);
}

void app_indicator_set_status(AppIndicator* self, AppIndicatorStatus status) {
  indicator().get<void(AppIndicator*, AppIndicatorStatus)>(kSetStatus)(self, status);
}

void app_indicator_set_title(AppIndicator* self, const gchar* title) {
  indicator().get<void(AppIndicator*, const gchar*)>(kSetTitle)(self, title);
}

void keybinder_init() {
  if (auto f = keys().get<void()>(kInit)) f();
}

gboolean keybinder_supported() {
  auto f = keys().get<gboolean()>(kSupported);
  return f ? f() : FALSE;
}

gboolean keybinder_bind(const char* keystring, KeybinderHandler handler, void* user_data) {
  auto f = keys().get<gboolean(const char*, KeybinderHandler, void*)>(kBind);
  return f ? f(keystring, handler, user_data) : FALSE;
}

void keybinder_unbind_all(const char* keystring) {
  if (auto f = keys().get<void(const char*)>(kUnbindAll)) f(keystring);
}

gboolean notify_init(const char* app_name) {
  auto f = notifications().get<gboolean(const char*)>(kNotifyInit);
  return f ? f(app_name) : FALSE;
}

// Only reached once notify_init succeeded, so with the library open.
NotifyNotification* notify_notification_new(const char* summary, const char* body, const char* icon) {
  return notifications().get<NotifyNotification*(const char*, const char*, const char*)>(kNotificationNew)(summary,
                                                                                                           body, icon);
}

gboolean notify_notification_show(NotifyNotification* notification, GError** error) {
  return notifications().get<gboolean(NotifyNotification*, GError**)>(kNotificationShow)(notification, error);
}

}  // extern "C"
