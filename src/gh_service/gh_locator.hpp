#pragma once
// Finding the GitHub CLI (`gh`) for the developer tools.
#include <filesystem>
#include <optional>

#include "gh_service/github_session.hpp"
#include "support/result.hpp"

namespace dravelo {

// "GitHub CLI (gh) not found. Install from https://cli.github.com"
extern const char* const kGhNotFoundText;

// The first `gh` on the search path (absolute PATH entries only), or nothing.
// Never fails and never caches.
std::optional<std::filesystem::path> find_gh_on_path();

// The `gh` path cached in the session, searching the PATH on first use.
// A failed search is not cached, so a `gh` installed later is found by the
// next call. The slot's lock is never held while searching.
Result<std::filesystem::path> resolve_gh_path(GitHubSession& session);

}  // namespace dravelo
