#pragma once
// Well-known folders of the running program and the user.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravelo::platform {

inline constexpr const char* kAppId = "com.dravelo.desktop";

std::optional<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> executable_dir();
// $XDG_DATA_HOME/<app id>, default ~/.local/share/<app id>.
std::optional<std::filesystem::path> app_data_dir();
std::optional<std::filesystem::path> home_dir();

// In-process search of PATH for an executable regular file; only absolute
// entries are searched (never the current folder). Results in PATH order.
std::vector<std::filesystem::path> find_on_search_path(const std::string& program);
std::optional<std::filesystem::path> find_program(const std::string& program);

}  // namespace dravelo::platform
