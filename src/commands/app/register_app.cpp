/*
 * Binds the names of the app commands to their handlers in the command table, each with the Sync
 * shape.
 */
#include "commands/app/app_commands.hpp"
#include "commands/app/explorer_menu.hpp"

namespace dravelo {

void register_app_commands(CommandTable& table) {
  table.add("app_get_settings", Shape::Sync, app_get_settings);
  table.add("app_set_settings", Shape::Sync, app_set_settings);
  table.add("app_get_theme", Shape::Sync, app_get_theme);
  table.add("app_set_theme", Shape::Sync, app_set_theme);
  table.add("app_get_repos", Shape::Sync, app_get_repos);
  table.add("app_save_repos", Shape::Sync, app_save_repos);
  table.add("app_export_settings", Shape::Sync, app_export_settings);
  table.add("app_import_settings", Shape::Sync, app_import_settings);
  table.add("app_take_pending_action", Shape::Sync, app_take_pending_action);
  table.add("app_watch_repo", Shape::Sync, app_watch_repo);
  // These two handlers live in the explorer_menu namespace and are declared in its own header, so
  // they need the qualified name, unlike the ones above.
  table.add("app_get_explorer_menu", Shape::Sync, explorer_menu::app_get_explorer_menu);
  table.add("app_set_explorer_menu", Shape::Sync, explorer_menu::app_set_explorer_menu);
}

}  // namespace dravelo
