// Repository list, settings backup and pending-action commands.
#include "commands/app/app_commands.hpp"
#include "commands/app/repos.hpp"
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
  DRAVELO_TRY(save_settings(data_dir, backup.settings));
  DRAVELO_TRY(save_repos(data_dir, backup.repos));
  return JsonText();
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
