#pragma once
// Bodies of the app-family commands; register_app.cpp puts them in the table.
#include <optional>
#include <string>
#include <vector>

#include "commands/app/settings.hpp"
#include "lib/router.hpp"

namespace dravelo {

CommandResult app_get_settings(Call& c);
CommandResult app_set_settings(Call& c);
CommandResult app_get_theme(Call& c);
CommandResult app_set_theme(Call& c);
CommandResult app_get_repos(Call& c);
CommandResult app_save_repos(Call& c);
CommandResult app_export_settings(Call& c);
CommandResult app_import_settings(Call& c);
CommandResult app_take_pending_action(Call& c);
CommandResult app_watch_repo(Call& c);

// Emits "repo-changed": what a repository watch tells the page, with what the
// change touched (repo_change bits) as {files, index, refs, operation}.
Status emit_repo_changed(AppHandle& app, unsigned kinds);

// A partial update of the settings as the page sends it: every value
// optional, absent and null alike leave the field alone.
struct SettingsUpdate {
  std::optional<std::string> theme;
  std::optional<std::string> theme_preset;
  std::optional<uint32_t> sidebar_width;
  std::optional<uint32_t> file_list_width;
  std::optional<uint32_t> right_rail_width;
  std::optional<uint32_t> terminal_height;
  std::optional<std::string> ai_provider;
  std::optional<std::string> ai_model;
  std::optional<std::string> kilo_base_url;
  std::optional<bool> minimize_to_tray;
  std::optional<std::string> terminal_shell;
  std::optional<std::string> terminal_shell_path;
  std::optional<std::string> terminal_pwsh_path;
  std::optional<bool> background_fetch_enabled;
  std::optional<uint32_t> background_fetch_interval_min;
  std::optional<bool> desktop_notifications;
  std::optional<bool> notification_sound_enabled;
  std::optional<bool> auto_refresh_on_change;
  std::optional<bool> onboarding_completed;
  std::optional<std::string> hotkey_show_app;
  std::optional<std::string> hotkey_command_palette;
  std::optional<std::string> default_clone_dir;
  std::optional<std::string> last_seen_whats_new_version;
  std::optional<std::vector<ExternalTool>> external_tools;
};

// Applies an update to settings.json (read, change, write under the file's
// lock) and re-registers the show-app hot key when it changed.
Status apply_settings_update(AppHandle& app, const std::filesystem::path& app_data_dir, const SettingsUpdate& update);

}  // namespace dravelo
