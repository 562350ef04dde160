#pragma once
// Git's configuration in one scope: "global", "local" or "system" (checked by
// the caller), passed to Git as "--<scope>".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/git_context.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// The arguments that read one key, write one key and list the scope (with
// each entry's file for the local scope).
std::vector<std::string> config_get_args(const std::string& scope, const std::string& key);
std::vector<std::string> config_set_args(const std::string& scope, const std::string& key, const std::string& value);
std::vector<std::string> config_list_args(const std::string& scope);

// One line of `git config --list [--show-origin]` as an entry ({origin?,
// key, value}), or null when it holds none.
ojson parse_show_origin_line(std::string_view line);

// The scope's configuration file as Git names it to its editor, relative
// paths taken against `cwd`; none when Git fails or names none. Fails when
// Git cannot be found or started.
Result<std::optional<std::filesystem::path>> config_file_path(GitContext& git, const std::string& scope,
                                                              const std::filesystem::path& cwd);

}  // namespace dravelo::git
