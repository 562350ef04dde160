#pragma once
// The repository list, stored as "repos.json" in the application data folder
// with camelCase keys. The page owns its content; the host stores, converts
// and returns it. An older form, {"repos": ["<folder>", ...]}, is still read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app/stored_file.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {

// One cached CI run of a repository.
struct RepoCiRun {
  std::string id;
  std::string status;
  std::optional<std::string> conclusion;
  std::string workflow;
  std::string title;
  std::string created_at;  // "createdAt"
  std::string url;

  bool operator==(const RepoCiRun&) const = default;
};

// One remembered repository.
struct RepoEntry {
  std::string path;
  bool pinned = false;
  std::optional<std::string> last_opened_at;    // "lastOpenedAt"
  std::optional<uint32_t> ahead_count;          // "aheadCount"
  std::optional<uint32_t> behind_count;         // "behindCount"
  std::optional<std::string> last_fetched_at;   // "lastFetchedAt"
  std::vector<RepoCiRun> ci_runs;               // "ciRuns"
  bool notifications_enabled = true;            // "notificationsEnabled"
  std::optional<std::string> github_full_name;  // "githubFullName"

  bool operator==(const RepoEntry&) const = default;
};

// The current document: {"repos": [RepoEntry...]}.
struct ReposFile {
  std::vector<RepoEntry> repos;
};

// The older document: {"repos": ["<folder>", ...]}.
struct LegacyReposFile {
  std::vector<std::string> repos;
};

std::filesystem::path repos_file_path(const std::filesystem::path& app_data_dir);

// The records in their stored form (keys in declared order, every key
// written, absent values as null).
ojson write_ci_run(const RepoCiRun& run);
ojson write_repo_entry(const RepoEntry& entry);
// The member "repos" of a document, as a JSON array.
ojson write_repo_entries(const std::vector<RepoEntry>& entries);
// The whole text of repos.json for a list (pretty form, no final newline).
std::string repos_file_text(const std::vector<RepoEntry>& entries);

// Readers by the stored rules (objects or positional arrays, unknown keys
// skipped, no skipping of bad entries). Throw DecodeError with the reader's
// message ("missing field `path`", "invalid type: ..., expected struct
// RepoEntry", ...).
RepoCiRun read_ci_run(const json& value);
std::vector<RepoCiRun> read_ci_runs(const json& value);
RepoEntry read_repo_entry(const json& value);
std::vector<RepoEntry> read_repo_entries(const json& value);

// The current form first, then the older one; fails when neither reads.
Result<std::vector<RepoEntry>> parse_repos_json(std::string_view text);

// The stored list; a missing or unusable file gives the empty list. Never
// fails, never writes.
std::vector<RepoEntry> load_repos(const std::filesystem::path& app_data_dir);
// Replaces repos.json atomically. A stored file that cannot be read is first
// kept aside under a timestamped name. Fails with the OS error text.
Status save_repos(const std::filesystem::path& app_data_dir, const std::vector<RepoEntry>& entries);

// Held around every replacement of repos.json in a folder, also against
// other processes.
StoredFileLock lock_repos_file(const std::filesystem::path& app_data_dir);

// The answer form: keys sorted, every key present, absent values as null.
json repo_entry_to_json(const RepoEntry& entry);

}  // namespace dravelo
