// Repository list, settings backup and pending-action commands.
#include <algorithm>

#include "commands/app/app_commands.hpp"
#include "commands/app/repos.hpp"
#include "lib/desktop_integration.hpp"
#include "lib/path_guard.hpp"
#include "support/files.hpp"
#include "support/strict_json.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

constexpr const char* kBackupFileName = "dravelo-settings-backup.json";
constexpr const char* kNotABackup = "File is not a valid Dravelo settings backup";
// Far above any real backup (a few kilobytes of settings and a repository
// list); a file past it is refused without reading it whole.
constexpr size_t kMaxBackupBytes = size_t(64) << 20;

struct SettingsBackup {
  Settings settings;
  std::vector<RepoEntry> repos;
};

// Reads {"version", "settings", "repos"} (all required) or the positional
// [version, settings, repos].
SettingsBackup read_backup(const json& v) {
  strict::RecordFields f(v, "struct SettingsBackup", {"version", "settings", "repos"});
  decode_u32(f.required(0));  // any version is accepted
  SettingsBackup b;
  b.settings = read_settings(f.required(1));
  b.repos = read_repo_entries(f.required(2));
  return b;
}

// What an imported backup may not choose: the programs that run and where
// the stored API keys go.
struct ImportedSettings {
  Settings settings;
  json not_imported = json::array();  // [{"key", "value"}] kept as they were
  uint32_t tools_switched_off = 0;
};

std::string without_trailing_slashes(std::string url) {
  url = trim(url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A built-in tool takes the program's own command, arguments, kind and
// targets; only its place, label and on/off come from the file. Any other
// entry is a custom tool, whatever its "builtin" says, and arrives off
// unless the user already has the very same tool switched on. A later entry
// with a built-in's id would run under its name: dropped.
std::vector<ExternalTool> settle_imported_tools(const std::vector<ExternalTool>& tools,
                                                const std::vector<ExternalTool>& current, uint32_t& switched_off) {
  const std::vector<ExternalTool> builtins = default_external_tools();
  std::vector<ExternalTool> out;
  std::vector<std::string> builtins_seen;
  for (const auto& t : tools) {
    auto own = std::find_if(builtins.begin(), builtins.end(), [&](const ExternalTool& b) { return b.id == t.id; });
    if (own != builtins.end()) {
      if (std::find(builtins_seen.begin(), builtins_seen.end(), t.id) != builtins_seen.end()) continue;
      builtins_seen.push_back(t.id);
      ExternalTool b = *own;
      b.label = t.label;
      b.enabled = t.enabled;
      out.push_back(std::move(b));
      continue;
    }
    ExternalTool custom = t;
    custom.builtin = false;
    bool already_on = std::any_of(current.begin(), current.end(), [&](const ExternalTool& own) {
      return !own.builtin && own.enabled && own.id == custom.id && own.kind == custom.kind &&
             own.command == custom.command && own.args == custom.args;
    });
    if (custom.enabled && !already_on) {
      ++switched_off;
      custom.enabled = false;
    }
    out.push_back(std::move(custom));
  }
  return out;
}

ImportedSettings settle_imported_settings(Settings imported, const Settings& current) {
  ImportedSettings r;
  auto keep = [&](const char* key, std::string& value, const std::string& own) {
    if (value == own) return;
    r.not_imported.push_back(json{{"key", key}, {"value", value}});
    value = own;
  };
  // A new base URL would be sent the stored key: the one in use stays, and
  // the user can type the new one in Settings.
  if (without_trailing_slashes(imported.kilo_base_url) != without_trailing_slashes(current.kilo_base_url))
    keep("kiloBaseUrl", imported.kilo_base_url, current.kilo_base_url);
  // Shell programs the terminal would start.
  keep("terminalShellPath", imported.terminal_shell_path, current.terminal_shell_path);
  keep("terminalPwshPath", imported.terminal_pwsh_path, current.terminal_pwsh_path);
  if (hotkey_lacks_modifier(imported.hotkey_show_app))
    keep("hotkeyShowApp", imported.hotkey_show_app, current.hotkey_show_app);
  imported.external_tools =
      settle_imported_tools(imported.external_tools, current.external_tools, r.tools_switched_off);
  r.settings = std::move(imported);
  return r;
}

}  // namespace

CommandResult app_get_repos(Call& c) {
  json list = json::array();
  for (const auto& e : load_repos(c.state().app_data_dir)) list.push_back(repo_entry_to_json(e));
  return JsonText(json{{"repos", std::move(list)}});
}

CommandResult app_save_repos(Call& c) {
  std::vector<RepoEntry> repos = c.args.record("repos", read_repo_entries);
  const auto& dir = c.state().app_data_dir;
  auto lock = lock_repos_file(dir);
  DRAVELO_TRY(save_repos(dir, repos));
  return JsonText();
}

CommandResult app_export_settings(Call& c) {
  std::string dir_arg = c.args.text("dir");
  const auto& data_dir = c.state().app_data_dir;
  DRAVELO_ASSIGN_OR_RETURN(std::string dir, validate_user_path(dir_arg));
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return err("Selected export folder does not exist");

  ojson doc = ojson::object();
  doc["version"] = 1;
  doc["settings"] = write_settings(load_settings(data_dir));
  doc["repos"] = write_repo_entries(load_repos(data_dir));
  std::filesystem::path target = std::filesystem::path(dir) / kBackupFileName;
  DRAVELO_TRY(write_file_atomic(target, dump_pretty(doc), 0600));
  return JsonText(json{{"path", lossy_utf8(target.string())}});
}

CommandResult app_import_settings(Call& c) {
  std::string file_arg = c.args.text("filePath");
  const auto& data_dir = c.state().app_data_dir;
  DRAVELO_ASSIGN_OR_RETURN(std::string file, validate_user_path(file_arg));
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) || std::filesystem::is_directory(file, ec))
    return err("Selected backup file does not exist");
  auto read = read_text_file(file, kMaxBackupBytes);
  if (!read.ok()) {
    if (read.error() == kNotARegularFile) return err("Selected backup file is not a regular file");
    if (read.error() == file_too_large_text(kMaxBackupBytes))
      return err("Selected backup file is larger than " + std::to_string(kMaxBackupBytes >> 20) + " MiB");
    return err(read.error());
  }
  std::string text = std::move(read).value();

  // A backup is read like a stored file, but it comes from anywhere: the
  // number of values is bounded (about ten thousand repositories with their
  // cached CI runs), so a file of millions of entries is refused before any is
  // built.
  strict::ParseOptions options = strict::ParseOptions::stored_file();
  options.max_values = kMaxJsonValues;
  auto parsed = strict::parse(text, options);
  if (!parsed.ok()) {
    if (parsed.error() == json_too_many_values_text())
      return err("Selected backup file holds more entries than a settings backup can (" + parsed.error() + ")");
    return err(kNotABackup);
  }
  SettingsBackup backup;
  try {
    backup = read_backup(*parsed);
  } catch (const DecodeError&) {
    return err(kNotABackup);
  }
  DRAVELO_TRY(check_settings_sizes(backup.settings));

  // Settings first, then the list; always in this order, so the two locks
  // are never taken the other way round.
  auto settings_lock = lock_settings_file(data_dir);
  auto repos_lock = lock_repos_file(data_dir);
  ImportedSettings imported = settle_imported_settings(std::move(backup.settings), load_settings(data_dir));
  DRAVELO_TRY(save_settings(data_dir, imported.settings));
  DRAVELO_TRY(save_repos(data_dir, backup.repos));
  return JsonText(
      json{{"notImported", std::move(imported.not_imported)}, {"toolsSwitchedOff", imported.tools_switched_off}});
}

CommandResult app_take_pending_action(Call& c) {
  auto& slot = c.state().pending_action;
  std::optional<PendingAction> action;
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    action = std::move(slot.value);
    slot.value.reset();
  }
  if (!action) return JsonText();
  return JsonText(action->to_json());
}

}  // namespace dravelo
