#pragma once
// Name-value pairs from environment files, loaded into the process
// environment at start so later code reads them from there.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace dravelo {

// Parses KEY=VALUE lines ("export " allowed, "#" comments, single or double
// quotes, blank lines). Stops at the first line it cannot read: the pairs
// before it are returned together with the error.
struct EnvParse {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool stopped_at_error = false;
};
EnvParse parse_env_text(std::string_view text);

// True in development builds (configured with DRAVELO_DEVELOPMENT).
bool development_build();

// The candidates read before any extra one: the development files (the
// source folder's and the current folder's) in a development build, none in
// a release build, which never reads a file of the current folder.
std::vector<std::filesystem::path> builtin_env_candidates_for(bool development, const std::filesystem::path& source_dir,
                                                              const std::optional<std::filesystem::path>& current_dir);
// The same for this build, its source folder and the current folder.
std::vector<std::filesystem::path> builtin_env_candidates();

// The file where a user of any build can put GITHUB_CLIENT_ID (and the other
// names) besides the process environment: ".env" in the application-data
// folder, read at every start.
std::filesystem::path user_env_file(const std::filesystem::path& app_data_dir);

// The sign-in error when no GitHub client id is set, naming where this build
// reads one from.
std::string client_id_missing_text(const std::filesystem::path& app_data_dir);

// Reads each candidate that exists, in order, setting every pair in the
// environment (later files win). Missing or unreadable files are skipped.
void load_env_file_list(const std::vector<std::filesystem::path>& candidates);

// The built-in candidates, then the extra ones.
void load_env_files(const std::vector<std::filesystem::path>& extra);

}  // namespace dravelo
