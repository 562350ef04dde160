#pragma once
// Working-tree status: the current branch and the staged, unstaged and
// untracked paths, read from `git status -b --porcelain`.
#include <filesystem>
#include <optional>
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
  // The operation Git stopped half-way ("rebase", "merge", "cherry-pick",
  // "revert", "am"), empty when there is none.
  std::string operation;
  // What Git warned of while it read the status, a line each ("warning:
  // could not open directory 'priv/': Permission denied"): files it could
  // not look at, so the lists may lack them.
  std::vector<std::string> warnings;
  // During a merge, cherry-pick or revert: the message Git prepared for the
  // commit that ends it, as `git commit` would offer it.
  std::optional<std::string> prepared_message;
  // When the lists were read (listed_at_text of git::listed_now(), taken just
  // before Git read them): an action on all rows of a list hands it back, so
  // that a file changed after it is told from one the rows showed.
  std::string listed_at;
};

// Parses NUL-separated porcelain v1 output ("-z") with its "## " header.
// Every path is Git's name as it stands, so it can be handed back to Git; a
// rename or copy becomes one entry "old -> new". Pure: no process, no file
// access.
GitStatusSummary parse_status_porcelain(std::string_view output);

// Runs the status query in `repo` (already guarded by the caller), which must
// be the top folder of a working tree (check_worktree_root). Fails when Git
// cannot be found or started and when Git refuses the repository (with
// Git's reason); also reports the operation in progress and what Git warned
// of.
Result<GitStatusSummary> git_status(GitContext& git, const std::filesystem::path& repo);

// The paths behind status entries, in order: a rename or copy entry
// ("old -> new") stands for both paths, unless a file of that whole name
// exists in `repo`. An entry whose names hold " -> " themselves is looked up
// in the status, which tells where the old name ends.
Result<std::vector<std::string>> status_entry_paths(GitContext& git, const std::filesystem::path& repo,
                                                    const std::vector<std::string>& entries);

// One status entry's paths: its name, or for a rename or copy the new name
// and the old one it came from.
struct StatusEntryPaths {
  std::string path;
  std::optional<std::string> renamed_from;
};

// The same as status_entry_paths, each entry kept apart.
Result<std::vector<StatusEntryPaths>> status_entry_sides(GitContext& git, const std::filesystem::path& repo,
                                                         const std::vector<std::string>& entries);

// {"staged", "unstaged", "untracked", "branch", "conflicted", "operation"}
// in that order, then "warnings" when Git printed any, then "listedAt"; "operation" is null
// when none is in progress.
ojson to_json(const GitStatusSummary& summary);

}  // namespace dravelo
