#pragma once
// Name-value pairs from environment files, loaded into the process
// environment at start so later code reads them from there.
#include <filesystem>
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

// The candidates read before any extra one: the development files (build
// source folder and current folder) in development builds only.
std::vector<std::filesystem::path> builtin_env_candidates();

// Reads each candidate that exists, in order, setting every pair in the
// environment (later files win). Missing or unreadable files are skipped.
void load_env_file_list(const std::vector<std::filesystem::path>& candidates);

// The built-in candidates, then the extra ones.
void load_env_files(const std::vector<std::filesystem::path>& extra);

}  // namespace dravelo
