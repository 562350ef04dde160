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
  return indicator().call<AppIndicator*>(kNewWithPath, nullptr, id, icon_name, category, icon_theme_path);
}

void app_indicator_set_menu(AppIndicator* self, GtkMenu* menu) { indicator().call_void(kSetMenu, self, menu); }

void app_indicator_set_secondary_activate_target(AppIndicator* self, GtkWidget* item) {
  indicator().call_void(kSetSecondaryTarget, self, item);
}

void app_indicator_set_status(AppIndicator* self, AppIndicatorStatus status) {
  indicator().call_void(kSetStatus, self, status);
}

void app_indicator_set_title(AppIndicator* self, const gchar* title) { indicator().call_void(kSetTitle, self, title); }

void keybinder_init() { keys().call_void(kInit); }

gboolean keybinder_supported() { return keys().call<gboolean>(kSupported, FALSE); }

gboolean keybinder_bind(const char* keystring, KeybinderHandler handler, void* user_data) {
  return keys().call<gboolean>(kBind, FALSE, keystring, handler, user_data);
}

void keybinder_unbind_all(const char* keystring) { keys().call_void(kUnbindAll, keystring); }

gboolean notify_init(const char* app_name) { return notifications().call<gboolean>(kNotifyInit, FALSE, app_name); }

NotifyNotification* notify_notification_new(const char* summary, const char* body, const char* icon) {
  return notifications().call<NotifyNotification*>(kNotificationNew, nullptr, summary, body, icon);
}

gboolean notify_notification_show(NotifyNotification* notification, GError** error) {
  return notifications().call<gboolean>(kNotificationShow, FALSE, notification, error);
}

}  // extern "C"
