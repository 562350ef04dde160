#pragma once
// The user's settings record, stored as "settings.json" in the application
// data folder with snake_case keys, and exchanged with the page with
// camelCase keys. Nothing is cached: every reader loads the file again.
//
// Readers in other families: call load_settings(state.app_data_dir); it
// never fails and never writes (a missing or unusable file gives
// default_settings()).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app/stored_file.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {

// A program the user can open a repository or file with.
struct ExternalTool {
  std::string id;
  std::string label;
  bool enabled = false;
  std::vector<std::string> targets;  // "repo", "file"
  std::string kind;                  // "native" or "wsl"
  std::string command;
  // May hold the placeholders "{path}", "{dir}", "{fileName}", "{wslPath}".
  std::vector<std::string> args;
  bool builtin = false;

  bool operator==(const ExternalTool&) const = default;
};

// Every field, in the order in which settings.json lists them.
struct Settings {
  std::string theme = "system";
  std::string theme_preset = "github-dark";
  uint32_t sidebar_width = 256;
  uint32_t file_list_width = 280;
  uint32_t right_rail_width = 224;
  uint32_t terminal_height = 192;
  std::string ai_provider = "opencode";
  std::string ai_model = "deepseek-v4-flash-free";
  std::string kilo_base_url;  // default_kilo_base_url()
  bool minimize_to_tray = false;
  std::string terminal_shell = "powershell";  // "cmd", "pwsh", "custom", "powershell"
  std::string terminal_shell_path;
  std::string terminal_pwsh_path;
  bool background_fetch_enabled = true;
  uint32_t background_fetch_interval_min = 15;
  bool desktop_notifications = true;
  bool notification_sound_enabled = true;
  bool auto_refresh_on_change = true;
  bool onboarding_completed = false;
  std::string hotkey_show_app = "Ctrl+Alt+G";
  std::string hotkey_command_palette = "Ctrl+Shift+P";
  std::string default_clone_dir;
  std::string last_seen_whats_new_version;
  std::vector<ExternalTool> external_tools;  // default_external_tools()
  // 0 until the one-time external-tools migration has run; never sent to
  // the page.
  uint32_t external_tools_version = 1;

  bool operator==(const Settings&) const = default;
};

// The built-in base URL of the kilo gateway's API ("https://<host>/v1").
std::string default_kilo_base_url();
// The five built-in tools, all disabled.
std::vector<ExternalTool> default_external_tools();
// Every default, tools version 1 and the built-in tools.
Settings default_settings();

std::filesystem::path settings_file_path(const std::filesystem::path& app_data_dir);

// The record in its settings.json form (snake_case keys in field order).
ojson write_settings(const Settings& settings);
// Reads the record from a JSON value (object or positional array); missing
// keys take their defaults (tools version 0). Throws DecodeError.
Settings read_settings(const json& value);
// The record from the whole text of a settings file; fails on anything but
// one record followed by white space.
Result<Settings> parse_settings_json(std::string_view text);

// The stored record, or the defaults when the file is missing or unusable.
// Never fails, never writes.
Settings load_settings(const std::filesystem::path& app_data_dir);
// Replaces settings.json atomically with the record in its pretty form. A
// stored file that cannot be read is first kept aside under a timestamped
// name. Fails with the OS error text.
Status save_settings(const std::filesystem::path& app_data_dir, const Settings& settings);

// Held around every read-change-write of settings.json in a folder, so
// overlapping updates lose no field, also when they come from different
// processes.
StoredFileLock lock_settings_file(const std::filesystem::path& app_data_dir);

// Bounds of single settings values sent to the host: texts and the tool list
// in its JSON form. A value past its bound is refused with
// "Setting <key> is too large (more than N bytes)".
inline constexpr size_t kMaxSettingTextBytes = 65536;
inline constexpr size_t kMaxExternalToolsBytes = size_t(1) << 20;
Status check_setting_text(std::string_view key, std::string_view value);
Status check_external_tools_size(const std::vector<ExternalTool>& tools);
// Every value of a whole record against the same bounds (keys as the page
// names them).
Status check_settings_sizes(const Settings& settings);

// The record as the page sees it: 24 camelCase keys, no tools version.
json settings_to_frontend_json(const Settings& settings);
json external_tool_to_json(const ExternalTool& tool);
// One tool from an object (all 8 keys required) or an 8-value array.
// Throws DecodeError.
ExternalTool read_external_tool(const json& value);
std::vector<ExternalTool> read_external_tools(const json& value);

// Moves a PowerShell 7 path kept in terminal_shell_path into
// terminal_pwsh_path when the shell is "pwsh" and no pwsh path is set.
// Returns whether anything changed.
bool normalize_shell_paths(Settings& settings);

}  // namespace dravelo
