#pragma once
// The common ground of the Git operations: the repository they run in and
// the ways a run is made.
#include <filesystem>

#include "git_service/failure.hpp"
#include "git_service/git_context.hpp"
#include "git_service/git_runner.hpp"
#include "git_service/pathspec.hpp"

namespace dravelo::git {

// One repository: the Git layer's context and the working folder, which the
// caller has guarded.
struct Repo {
  GitContext& git;
  std::filesystem::path dir;
};

// A query that changes nothing: C locale, no optional locks.
inline constexpr GitRunOptions kQuery{.c_locale = true, .read_only = true, .network = false};
// A query whose output is parsed: the same, with Git's plain output
// whatever the user's settings (see pin_plain_output).
inline constexpr GitRunOptions kPlainQuery{.c_locale = true, .read_only = true, .network = false, .plain_output = true};
// A run that talks to a remote: bounded by the stall limit on every transport.
inline constexpr GitRunOptions kNetwork{.c_locale = false, .read_only = false, .network = true};

}  // namespace dravelo::git
