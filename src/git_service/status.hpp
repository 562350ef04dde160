#pragma once
// Working-tree status: the current branch and the staged, unstaged and
// untracked paths, read from `git status -b --porcelain`.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/git_context.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {

struct GitStatusSummary {
  std::vector<std::string> staged;     // index column is neither " " nor "?"
  std::vector<std::string> unstaged;   // work-tree column is neither " " nor "?"
  std::vector<std::string> untracked;  // "??" entries
  std::string branch;                  // empty when detached or unknown
  // Unmerged entries (DD, AU, UD, UA, DU, AA, UU): files whose conflicts are
  // not resolved yet. They also stand in `staged` and `unstaged`, as Git's
  // two letters say; this list lets a view show them once, marked.
  std::vector<std::string> conflicted;
};

// Parses porcelain v1 output with its "## " header. Quoted paths are
// unquoted, so every path can be handed back to Git as it stands; a rename
// keeps the form "old -> new". Pure: no process, no file access.
GitStatusSummary parse_status_porcelain(std::string_view output);

// Runs the status query in `repo` (already guarded by the caller). Git's exit
// status is not examined: a folder outside any repository gives an empty
// summary. Fails only when Git cannot be found or started.
Result<GitStatusSummary> git_status(GitContext& git, const std::filesystem::path& repo);

// {"staged", "unstaged", "untracked", "branch", "conflicted"} in that order.
ojson to_json(const GitStatusSummary& summary);

}  // namespace dravelo
