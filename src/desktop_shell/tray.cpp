// The tray icon with its menu, as a StatusNotifierItem. Such icons take no
// clicks of their own: the "Show Dravelo" entry is also the secondary
// (middle-click) action.
#include <libayatana-appindicator/app-indicator.h>

#include "desktop_shell/shell_app.hpp"

namespace dravelo::shell {

namespace fs = std::filesystem;

namespace {

// One is allocated for each entry that can be clicked; `app` is only borrowed, so the AppHandle
// must outlive the menu items.
struct MenuAction {
  AppHandle* app;
  std::string id;
};

}  // namespace

Tray::~Tray() {
  // Still null when build() was never called or returned early, for example because the image
  // could not be written.
  if (indicator_) g_object_unref(indicator_);
}

void Tray::on_connection_changed(GObject*, gboolean connected, gpointer self) {
  static_cast<Tray*>(self)->connected_ = connected != FALSE;
}

Status Tray::build(AppHandle& app, const std::string& app_id, const fs::path& icon_folder) {
  // The indicator reads its image from a file: the built-in one.
  GdkPixbuf* icon = builtin_icon();
  fs::path icon_path = icon_folder / "tray-icon.png";
  GError* error = nullptr;
  // With no built-in icon the save is skipped and `error` stays null, which is why the failure
  // branch below has a fallback text.
  bool saved = icon && gdk_pixbuf_save(icon, icon_path.c_str(), "png", &error, nullptr);
  if (icon) g_object_unref(icon);
  if (!saved) {
    std::string detail = error ? error->message : "cannot write the tray image";
    if (error) g_error_free(error);
    return err("Failed to build the tray icon: " + detail);
  }

  menu_ = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const auto& entry : tray_menu_items()) {
    GtkWidget* item;
    // An empty id marks a separator, which gets no label and no handler.
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      // The signal connection owns this object: the destroy notify passed below deletes it when
      // the handler goes away with its item.
      auto* action = new MenuAction{&app, entry.id};
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
            auto* a = static_cast<MenuAction*>(p);
            on_tray_menu_event(*a->app, a->id);
          }),
          action, [](gpointer p, GClosure*) { delete static_cast<MenuAction*>(p); }, GConnectFlags(0));
      if (entry.id == kTrayShowId) show_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  // GTK widgets start hidden, so without this the entries would not appear.
  gtk_widget_show_all(menu_);

  // The icon is named without its extension and looked up in `icon_folder`, so the name must match
  // the "tray-icon.png" written above.
  AppIndicator* indicator = app_indicator_new_with_path(app_id.c_str(), "tray-icon",
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
  if (!indicator) return err("Failed to build the tray icon");
  indicator_ = G_OBJECT(indicator);
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(&Tray::on_connection_changed), this);
  app_indicator_set_title(indicator, kTrayTooltip);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  if (show_item) app_indicator_set_secondary_activate_target(indicator, show_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return ok_status();
}

}  // namespace dravelo::shell
