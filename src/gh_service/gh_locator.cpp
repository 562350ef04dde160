/*
 * Turns a search for `gh` into a path or an error text, reading the session's slot before the
 * search and writing it only after a hit.
 */
#include "gh_service/gh_locator.hpp"

#include "platform/paths.hpp"

namespace dravelo {

const char* const kGhNotFoundText = "GitHub CLI (gh) not found. Install from https://cli.github.com";

std::optional<std::filesystem::path> find_gh_on_path() { return platform::find_program("gh"); }

Result<std::filesystem::path> resolve_gh_path(GitHubSession& session) {
  if (auto cached = session.gh_path.get()) return *cached;
  auto found = find_gh_on_path();
  if (!found) return err(kGhNotFoundText);
  session.gh_path.set(*found);
  return *found;
}

}  // namespace dravelo
