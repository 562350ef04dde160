#pragma once
// What the host keeps of its GitHub sign-in and of the GitHub CLI between
// commands. The application state holds one; the GitHub service reads and
// fills it. Each slot has its own mutex and no code holds two at once.
#include <filesystem>
#include <optional>
#include <string>

#include "support/guarded.hpp"

namespace dravelo {

struct GitHubSession {
  Guarded<std::optional<std::string>> token;              // the signed-in user's token
  Guarded<std::optional<std::string>> login;              // that user's login
  Guarded<std::optional<std::filesystem::path>> gh_path;  // `gh`, once found
};

}  // namespace dravelo
