// Settings commands: the whole record for the page (with the one-time
// external-tools migration), partial updates, and the theme alone.
#include <algorithm>

#include "commands/app/app_commands.hpp"
#include "lib/desktop_integration.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

// Bounds in minutes for an interval sent in an update: 2 is stored as 5 and 500 as 120, without an
// error.
constexpr uint32_t kMinFetchIntervalMin = 5;
constexpr uint32_t kMaxFetchIntervalMin = 120;

// Stores a shell choice: one of the known names (any case, blanks around
// it), a program path (made "custom"), or the default shell.
void apply_terminal_shell(Settings& s, const std::string& value) {
  // The known names are tried first, so " PWSH " is stored as "pwsh". "bash.EXE" is taken as a
  // program by its ending and stored with its case kept, since only the comparison uses the
  // lowered text. "fish" has neither separator nor ending and gives "powershell", leaving any
  // stored path alone.
  std::string shell = trim(value);
  std::string lower = ascii_lower(shell);
  if (lower == "cmd" || lower == "pwsh" || lower == "custom" || lower == "powershell") {
    s.terminal_shell = lower;
  } else if (shell.find_first_of("\\/") != std::string::npos || ends_with(lower, ".exe")) {
    s.terminal_shell_path = shell;
    s.terminal_shell = "custom";
  } else {
    s.terminal_shell = "powershell";
  }
}

// Turns an old file's tool list into the current one: stored tools are
// disabled once, an empty list gets the built-ins.
void migrate_external_tools(Settings& s) {
  // Only a file that stores an empty list gets here with no tools, as read_settings fills in the
  // built-ins when the key is absent. A list with entries keeps just those and gains no built-ins.
  if (s.external_tools.empty()) {
    s.external_tools = default_external_tools();
  } else {
    for (auto& tool : s.external_tools) tool.enabled = false;
  }
  // Ends the migration for good once saved; without it, tools the user switches on later would be
  // disabled again at the next read.
  s.external_tools_version = 1;
}

}  // namespace

// Takes the lock although it mostly reads, because it may write back what it repaired. With no
// settings file, nothing counts as changed and none is created.
CommandResult app_get_settings(Call& c) {
  const auto& dir = c.state().app_data_dir;
  Settings s;
  {
    auto lock = lock_settings_file(dir);
    s = load_settings(dir);
    bool changed = normalize_shell_paths(s);
    if (s.external_tools_version == 0) {
      migrate_external_tools(s);
      changed = true;
    }
    // A failed save is not the page's concern: the answer is the same, and
    // the migration simply runs again next time.
    if (changed) (void)save_settings(dir, s);
  }
  return JsonText(settings_to_frontend_json(s));
}

namespace {

// Every value given, against the bounds of a stored setting.
Status check_update_sizes(const SettingsUpdate& u) {
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"theme", &u.theme},
      {"themePreset", &u.theme_preset},
      {"aiProvider", &u.ai_provider},
      {"aiModel", &u.ai_model},
      {"kiloBaseUrl", &u.kilo_base_url},
      {"terminalShell", &u.terminal_shell},
      {"terminalShellPath", &u.terminal_shell_path},
      {"terminalPwshPath", &u.terminal_pwsh_path},
      {"hotkeyShowApp", &u.hotkey_show_app},
      {"hotkeyCommandPalette", &u.hotkey_command_palette},
      {"defaultCloneDir", &u.default_clone_dir},
      {"lastSeenWhatsNewVersion", &u.last_seen_whats_new_version},
  };
  // The first star gives the optional and the second its text. A value not sent is skipped, while
  // an empty text is checked and passes.
  for (const auto& [key, value] : texts)
    if (*value) DRAVELO_TRY(check_setting_text(key, **value));
  if (u.external_tools) DRAVELO_TRY(check_external_tools_size(*u.external_tools));
  return ok_status();
}

}  // namespace

// Merges the given values into the stored record; those not given keep what is stored. The checks
// come before the lock, so a refused update leaves the file untouched.
Status apply_settings_update(AppHandle& app, const std::filesystem::path& app_data_dir, const SettingsUpdate& u) {
  DRAVELO_TRY(check_update_sizes(u));
  // The show-app key is grabbed for the whole display: one key alone would
  // no longer reach any program.
  if (u.hotkey_show_app && hotkey_lacks_modifier(*u.hotkey_show_app))
    return err(hotkey_without_modifier_text(trim(*u.hotkey_show_app)));
  // Declared outside the locked block so the key can be registered after the lock is released.
  bool hotkey_changed = false;
  std::string hotkey;
  {
    // The load has to come after the lock. Otherwise two updates of different fields could start
    // from the same record, and the later save would undo the earlier one.
    auto lock = lock_settings_file(app_data_dir);
    Settings s = load_settings(app_data_dir);
    if (u.theme) s.theme = *u.theme;
    if (u.theme_preset) s.theme_preset = *u.theme_preset;
    if (u.sidebar_width) s.sidebar_width = *u.sidebar_width;
    if (u.file_list_width) s.file_list_width = *u.file_list_width;
    if (u.right_rail_width) s.right_rail_width = *u.right_rail_width;
    if (u.terminal_height) s.terminal_height = *u.terminal_height;
    if (u.ai_provider) s.ai_provider = *u.ai_provider;
    if (u.ai_model) s.ai_model = *u.ai_model;
    if (u.kilo_base_url) s.kilo_base_url = *u.kilo_base_url;
    if (u.minimize_to_tray) s.minimize_to_tray = *u.minimize_to_tray;
    // The order of these steps matters. A program given as the shell also sets the shell path, and
    // a path sent explicitly then replaces it. Normalizing comes last, so shell "pwsh" with only a
    // shell path, sent together, ends up with that path as the pwsh path.
    if (u.terminal_shell) apply_terminal_shell(s, *u.terminal_shell);
    if (u.terminal_shell_path) s.terminal_shell_path = trim(*u.terminal_shell_path);
    if (u.terminal_pwsh_path) s.terminal_pwsh_path = trim(*u.terminal_pwsh_path);
    normalize_shell_paths(s);
    if (u.background_fetch_enabled) s.background_fetch_enabled = *u.background_fetch_enabled;
    if (u.background_fetch_interval_min)
      s.background_fetch_interval_min =
          std::clamp(*u.background_fetch_interval_min, kMinFetchIntervalMin, kMaxFetchIntervalMin);
    if (u.desktop_notifications) s.desktop_notifications = *u.desktop_notifications;
    if (u.notification_sound_enabled) s.notification_sound_enabled = *u.notification_sound_enabled;
    if (u.auto_refresh_on_change) s.auto_refresh_on_change = *u.auto_refresh_on_change;
    if (u.onboarding_completed) s.onboarding_completed = *u.onboarding_completed;
    if (u.hotkey_show_app) {
      std::string key = trim(*u.hotkey_show_app);
      hotkey_changed = key != s.hotkey_show_app;
      s.hotkey_show_app = key.empty() ? Settings{}.hotkey_show_app : key;
    }
    // A blank text restores the default, "Ctrl+Shift+P". This key is only stored, with no
    // registration afterwards.
    if (u.hotkey_command_palette) {
      std::string key = trim(*u.hotkey_command_palette);
      s.hotkey_command_palette = key.empty() ? Settings{}.hotkey_command_palette : key;
    }
    if (u.default_clone_dir) s.default_clone_dir = trim(*u.default_clone_dir);
    if (u.last_seen_whats_new_version) s.last_seen_whats_new_version = *u.last_seen_whats_new_version;
    // The list sent replaces the stored one entirely, so a tool left out is removed.
    if (u.external_tools) s.external_tools = *u.external_tools;
    // A failed save returns here, before the registration below, so the key in use does not move
    // ahead of the stored one.
    DRAVELO_TRY(save_settings(app_data_dir, s));
    hotkey = s.hotkey_show_app;
  }
  // Registration problems are reported by the shell itself.
  if (hotkey_changed) (void)app.reregister_show_app_hotkey(hotkey);
  return ok_status();
}

// Gathers the page's arguments, each of them optional, into one update. The answer carries no
// record, so a value adjusted on the way, such as a clamped interval, shows only when the settings
// are read again.
CommandResult app_set_settings(Call& c) {
  SettingsUpdate u;
  u.theme = c.args.opt_text("theme");
  u.theme_preset = c.args.opt_text("themePreset");
  u.sidebar_width = c.args.opt_u32("sidebarWidth");
  u.file_list_width = c.args.opt_u32("fileListWidth");
  u.right_rail_width = c.args.opt_u32("rightRailWidth");
  u.terminal_height = c.args.opt_u32("terminalHeight");
  u.ai_provider = c.args.opt_text("aiProvider");
  u.ai_model = c.args.opt_text("aiModel");
  u.kilo_base_url = c.args.opt_text("kiloBaseUrl");
  u.minimize_to_tray = c.args.opt_bool("minimizeToTray");
  u.terminal_shell = c.args.opt_text("terminalShell");
  u.terminal_shell_path = c.args.opt_text("terminalShellPath");
  u.terminal_pwsh_path = c.args.opt_text("terminalPwshPath");
  u.background_fetch_enabled = c.args.opt_bool("backgroundFetchEnabled");
  u.background_fetch_interval_min = c.args.opt_u32("backgroundFetchIntervalMin");
  u.desktop_notifications = c.args.opt_bool("desktopNotifications");
  u.notification_sound_enabled = c.args.opt_bool("notificationSoundEnabled");
  u.auto_refresh_on_change = c.args.opt_bool("autoRefreshOnChange");
  u.onboarding_completed = c.args.opt_bool("onboardingCompleted");
  u.hotkey_show_app = c.args.opt_text("hotkeyShowApp");
  u.hotkey_command_palette = c.args.opt_text("hotkeyCommandPalette");
  u.default_clone_dir = c.args.opt_text("defaultCloneDir");
  u.last_seen_whats_new_version = c.args.opt_text("lastSeenWhatsNewVersion");
  u.external_tools = c.args.opt_record("externalTools", read_external_tools);
  DRAVELO_TRY(apply_settings_update(c.app(), c.state().app_data_dir, u));
  return JsonText();
}

// Needs no lock, as it reads once and writes nothing back; it also leaves the migration to
// app_get_settings.
CommandResult app_get_theme(Call& c) {
  Settings s = load_settings(c.state().app_data_dir);
  return JsonText(json{{"theme", s.theme}});
}

CommandResult app_set_theme(Call& c) {
  std::string theme = c.args.text("theme");
  DRAVELO_TRY(check_setting_text("theme", theme));
  const auto& dir = c.state().app_data_dir;
  // The whole record is rewritten for this one field, so load and save must share the lock or
  // another update could be lost. A tools version of 0 is saved as it is, and the migration still
  // runs later.
  auto lock = lock_settings_file(dir);
  Settings s = load_settings(dir);
  s.theme = theme;
  DRAVELO_TRY(save_settings(dir, s));
  return JsonText();
}

}  // namespace dravelo
