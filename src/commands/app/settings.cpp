/*
 * Builds, converts, checks, loads and stores the settings record, keeping no copy between calls. A
 * load runs from the stored text through a strict parse to a typed record laid over the defaults,
 * and a failure on that way ends in the plain defaults. A save goes the other way, from record to
 * ordered JSON to an atomic replacement. The lock is separate from both, so code that changes
 * stored settings has to take it first and hold it across load and save. The page gets its own
 * camelCase form, and the size checks run on values before they are stored.
 */
#include "commands/app/settings.hpp"

#include "commands/app/stored_file.hpp"
#include "lib/args.hpp"
#include "platform/launcher.hpp"
#include "support/files.hpp"
#include "support/strict_json.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

using strict::RecordFields;

// Takes a single argument text because each built-in passes its program just one, even where that
// text is a whole shell command line. The tool starts disabled, so a fresh installation offers
// none until the user switches one on.
ExternalTool builtin_tool(std::string id, std::string label, std::vector<std::string> targets, std::string kind,
                          std::string command, std::string arg) {
  ExternalTool t;
  t.id = std::move(id);
  t.label = std::move(label);
  t.enabled = false;
  t.targets = std::move(targets);
  t.kind = std::move(kind);
  t.command = std::move(command);
  t.args = {std::move(arg)};
  t.builtin = true;
  return t;
}

}  // namespace

std::string default_kilo_base_url() { return "https://api.kilo.ai/v1"; }

// Builds a new list on each call, so a caller may change its copy freely. The ids are more than
// labels: the import of a backup matches tools by id against this list and takes command,
// arguments, kind and targets from here. Changing an id makes an imported entry with the former id
// count as a custom tool.
std::vector<ExternalTool> default_external_tools() {
  return {
      builtin_tool("vscode", "Open in VS Code", {"repo", "file"}, "native", "code", "{path}"),
      builtin_tool("cursor", "Open in Cursor", {"repo", "file"}, "native", "cursor", "{path}"),
      builtin_tool("antigravity", "Open in Antigravity", {"repo", "file"}, "native", "antigravity", "{path}"),
      builtin_tool("origin-wsl", platform::kRozuzuShellToolLabel, {"repo"}, "wsl", "wsl",
                   "export PATH=\"$HOME/.local/bin:$PATH\"; cd '{wslPath}' && exec bash -l"),
      builtin_tool("wsl", platform::kShellToolLabel, {"repo"}, "wsl", "wsl", "cd '{wslPath}' && exec bash -l"),
  };
}

// Fills in what the member initializers leave empty. Version 1 marks the tool list as current, so
// a record made from defaults alone does not go through the tools migration.
Settings default_settings() {
  Settings s;
  s.kilo_base_url = default_kilo_base_url();
  s.external_tools = default_external_tools();
  s.external_tools_version = 1;
  return s;
}

std::filesystem::path settings_file_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "settings.json";
}

// ---- file form ----

namespace {

// Also serves as the measure in check_external_tools_size, so a key added here counts against the
// bound of the tool list.
ojson write_tool_file_form(const ExternalTool& t) {
  ojson j = ojson::object();
  j["id"] = t.id;
  j["label"] = t.label;
  j["enabled"] = t.enabled;
  j["targets"] = t.targets;
  j["kind"] = t.kind;
  j["command"] = t.command;
  j["args"] = t.args;
  j["builtin"] = t.builtin;
  return j;
}

}  // namespace

// The order of the assignments is the order of the keys in the file. The field list is written out
// by hand here, in read_settings and in settings_to_frontend_json. A new setting missing here
// would fall back to its default at the next load.
ojson write_settings(const Settings& s) {
  ojson j = ojson::object();
  j["theme"] = s.theme;
  j["theme_preset"] = s.theme_preset;
  j["sidebar_width"] = s.sidebar_width;
  j["file_list_width"] = s.file_list_width;
  j["right_rail_width"] = s.right_rail_width;
  j["terminal_height"] = s.terminal_height;
  j["ai_provider"] = s.ai_provider;
  j["ai_model"] = s.ai_model;
  j["kilo_base_url"] = s.kilo_base_url;
  j["minimize_to_tray"] = s.minimize_to_tray;
  j["terminal_shell"] = s.terminal_shell;
  j["terminal_shell_path"] = s.terminal_shell_path;
  j["terminal_pwsh_path"] = s.terminal_pwsh_path;
  j["background_fetch_enabled"] = s.background_fetch_enabled;
  j["background_fetch_interval_min"] = s.background_fetch_interval_min;
  j["desktop_notifications"] = s.desktop_notifications;
  j["notification_sound_enabled"] = s.notification_sound_enabled;
  j["auto_refresh_on_change"] = s.auto_refresh_on_change;
  j["onboarding_completed"] = s.onboarding_completed;
  j["hotkey_show_app"] = s.hotkey_show_app;
  j["hotkey_command_palette"] = s.hotkey_command_palette;
  j["default_clone_dir"] = s.default_clone_dir;
  j["last_seen_whats_new_version"] = s.last_seen_whats_new_version;
  ojson tools = ojson::array();
  for (const auto& t : s.external_tools) tools.push_back(write_tool_file_form(t));
  j["external_tools"] = std::move(tools);
  j["external_tools_version"] = s.external_tools_version;
  return j;
}

// The numbers are positions in the name list, so 3 is "targets" and 6 is "args"; a name inserted
// in the middle shifts those after it. Nothing here compares kind or targets with the known
// values.
ExternalTool read_external_tool(const json& v) {
  RecordFields f(v, "struct ExternalTool", {"id", "label", "enabled", "targets", "kind", "command", "args", "builtin"});
  ExternalTool t;
  t.id = decode_string(f.required(0));
  t.label = decode_string(f.required(1));
  t.enabled = decode_bool(f.required(2));
  t.targets = decode_string_list(f.required(3));
  t.kind = decode_string(f.required(4));
  t.command = decode_string(f.required(5));
  t.args = decode_string_list(f.required(6));
  t.builtin = decode_bool(f.required(7));
  return t;
}

// One bad entry fails the whole list, because its DecodeError is not caught here. During a load
// this reaches parse_settings_json, and the entire record is then replaced by defaults.
std::vector<ExternalTool> read_external_tools(const json& v) {
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<ExternalTool> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_external_tool(item));
  return out;
}

Settings read_settings(const json& v) {
  RecordFields f(v, "struct Settings",
                 {"theme",
                  "theme_preset",
                  "sidebar_width",
                  "file_list_width",
                  "right_rail_width",
                  "terminal_height",
                  "ai_provider",
                  "ai_model",
                  "kilo_base_url",
                  "minimize_to_tray",
                  "terminal_shell",
                  "terminal_shell_path",
                  "terminal_pwsh_path",
                  "background_fetch_enabled",
                  "background_fetch_interval_min",
                  "desktop_notifications",
                  "notification_sound_enabled",
                  "auto_refresh_on_change",
                  "onboarding_completed",
                  "hotkey_show_app",
                  "hotkey_command_palette",
                  "default_clone_dir",
                  "last_seen_whats_new_version",
                  "external_tools",
                  "external_tools_version"});
  // Starting from the defaults lets an absent key simply leave its field alone.
  Settings s = default_settings();
  s.external_tools_version = 0;  // a file without the key predates the tools migration
  // One counter walks the name list above, and each helper advances it even when the key is
  // absent. The calls below must therefore follow the names exactly: theme is 0, sidebar_width 2,
  // external_tools 23 and external_tools_version 24. Swapping two neighbours of the same type,
  // such as the two terminal paths, would still compile but exchange their values.
  size_t i = 0;
  auto text = [&](std::string& out) {
    if (const json* x = f.get(i)) out = decode_string(*x);
    ++i;
  };
  auto number = [&](uint32_t& out) {
    if (const json* x = f.get(i)) out = decode_u32(*x);
    ++i;
  };
  auto flag = [&](bool& out) {
    if (const json* x = f.get(i)) out = decode_bool(*x);
    ++i;
  };
  text(s.theme);
  text(s.theme_preset);
  number(s.sidebar_width);
  number(s.file_list_width);
  number(s.right_rail_width);
  number(s.terminal_height);
  text(s.ai_provider);
  text(s.ai_model);
  text(s.kilo_base_url);
  flag(s.minimize_to_tray);
  text(s.terminal_shell);
  text(s.terminal_shell_path);
  text(s.terminal_pwsh_path);
  flag(s.background_fetch_enabled);
  number(s.background_fetch_interval_min);
  flag(s.desktop_notifications);
  flag(s.notification_sound_enabled);
  flag(s.auto_refresh_on_change);
  flag(s.onboarding_completed);
  text(s.hotkey_show_app);
  text(s.hotkey_command_palette);
  text(s.default_clone_dir);
  text(s.last_seen_whats_new_version);
  // A stored list replaces the built-in one as a whole, and an empty stored list stays empty. The
  // counter has to be advanced by hand here, or the version would be read from the tools position.
  if (const json* x = f.get(i)) s.external_tools = read_external_tools(*x);
  ++i;
  number(s.external_tools_version);
  return s;
}

// Turns both kinds of failure, text that does not parse and a value of the wrong shape, into an
// error result, so callers need no exception handling.
Result<Settings> parse_settings_json(std::string_view text) {
  DRAVELO_ASSIGN_OR_RETURN(json value, strict::parse(text, strict::ParseOptions::stored_file()));
  try {
    return read_settings(value);
  } catch (const DecodeError& e) {
    return err(e.what());
  }
}

// Callers cannot tell defaults from a stored record. Since those defaults carry tools version 1, a
// missing file does not look like an old one.
Settings load_settings(const std::filesystem::path& app_data_dir) {
  auto text = read_stored_file(settings_file_path(app_data_dir));
  if (!text.ok()) return default_settings();
  auto parsed = parse_settings_json(*text);
  if (!parsed.ok()) return default_settings();
  return std::move(parsed).value();
}

// The function passed along judges the existing file by the same parser that load_settings uses. A
// file that would load as defaults thus counts as unreadable and is kept aside before it is
// replaced.
Status save_settings(const std::filesystem::path& app_data_dir, const Settings& settings) {
  return replace_stored_file(settings_file_path(app_data_dir), dump_pretty(write_settings(settings)),
                             [](std::string_view text) { return parse_settings_json(text).ok(); });
}

StoredFileLock lock_settings_file(const std::filesystem::path& app_data_dir) {
  return StoredFileLock(settings_file_path(app_data_dir));
}

namespace {

Status too_large(std::string_view key, size_t bound) {
  return err("Setting " + std::string(key) + " is too large (more than " + std::to_string(bound) + " bytes)");
}

}  // namespace

// Length is counted in bytes, not characters, and the bound itself is allowed: 65536 bytes pass,
// 65537 are refused.
Status check_setting_text(std::string_view key, std::string_view value) {
  if (value.size() > kMaxSettingTextBytes) return too_large(key, kMaxSettingTextBytes);
  return ok_status();
}

Status check_external_tools_size(const std::vector<ExternalTool>& tools) {
  // Counted as it is stored, so the bound covers every text and list in it.
  size_t total = 0;
  for (const auto& t : tools) {
    // The total is compared after each tool, so a list far over the bound is refused without
    // converting the rest. Two tools of 600000 bytes each pass singly but fail together, as
    // 1200000 exceeds 1048576.
    total += dump_json(write_tool_file_form(t)).size();
    if (total > kMaxExternalToolsBytes) return too_large("externalTools", kMaxExternalToolsBytes);
  }
  return ok_status();
}

// Stops at the first value past its bound and names it by its page key. The table holds pointers
// into the record, so no text is copied. A new text setting needs a row here and one in
// check_update_sizes, or its length goes unchecked.
Status check_settings_sizes(const Settings& s) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"theme", &s.theme},
      {"themePreset", &s.theme_preset},
      {"aiProvider", &s.ai_provider},
      {"aiModel", &s.ai_model},
      {"kiloBaseUrl", &s.kilo_base_url},
      {"terminalShell", &s.terminal_shell},
      {"terminalShellPath", &s.terminal_shell_path},
      {"terminalPwshPath", &s.terminal_pwsh_path},
      {"hotkeyShowApp", &s.hotkey_show_app},
      {"hotkeyCommandPalette", &s.hotkey_command_palette},
      {"defaultCloneDir", &s.default_clone_dir},
      {"lastSeenWhatsNewVersion", &s.last_seen_whats_new_version},
  };
  for (const auto& [key, value] : texts) DRAVELO_TRY(check_setting_text(key, *value));
  return check_external_tools_size(s.external_tools);
}

// ---- page form ----

json external_tool_to_json(const ExternalTool& t) {
  return json{{"id", t.id},     {"label", t.label},     {"enabled", t.enabled}, {"targets", t.targets},
              {"kind", t.kind}, {"command", t.command}, {"args", t.args},       {"builtin", t.builtin}};
}

// Leaves out external_tools_version, which only the host uses to decide on the migration.
json settings_to_frontend_json(const Settings& s) {
  json tools = json::array();
  for (const auto& t : s.external_tools) tools.push_back(external_tool_to_json(t));
  json j = json::object();
  j["theme"] = s.theme;
  j["themePreset"] = s.theme_preset;
  j["sidebarWidth"] = s.sidebar_width;
  j["fileListWidth"] = s.file_list_width;
  j["rightRailWidth"] = s.right_rail_width;
  j["terminalHeight"] = s.terminal_height;
  j["aiProvider"] = s.ai_provider;
  j["aiModel"] = s.ai_model;
  j["kiloBaseUrl"] = s.kilo_base_url;
  j["minimizeToTray"] = s.minimize_to_tray;
  j["terminalShell"] = s.terminal_shell;
  j["terminalShellPath"] = s.terminal_shell_path;
  j["terminalPwshPath"] = s.terminal_pwsh_path;
  j["backgroundFetchEnabled"] = s.background_fetch_enabled;
  j["backgroundFetchIntervalMin"] = s.background_fetch_interval_min;
  j["desktopNotifications"] = s.desktop_notifications;
  j["notificationSoundEnabled"] = s.notification_sound_enabled;
  j["autoRefreshOnChange"] = s.auto_refresh_on_change;
  j["onboardingCompleted"] = s.onboarding_completed;
  j["hotkeyShowApp"] = s.hotkey_show_app;
  j["hotkeyCommandPalette"] = s.hotkey_command_palette;
  j["defaultCloneDir"] = s.default_clone_dir;
  j["lastSeenWhatsNewVersion"] = s.last_seen_whats_new_version;
  j["externalTools"] = std::move(tools);
  return j;
}

// Paths of blanks alone count as unset, so such a pwsh path is overwritten, while a real one is
// kept and nothing moves. With shell "pwsh", shell path "/opt/pwsh" and no pwsh path, the path
// moves over and the shell path becomes empty. A second call then finds nothing to move and
// returns false, so repeating it is harmless.
bool normalize_shell_paths(Settings& s) {
  if (s.terminal_shell != "pwsh") return false;
  if (trim(s.terminal_shell_path).empty()) return false;
  if (!trim(s.terminal_pwsh_path).empty()) return false;
  s.terminal_pwsh_path = s.terminal_shell_path;
  s.terminal_shell_path.clear();
  return true;
}

}  // namespace dravelo
