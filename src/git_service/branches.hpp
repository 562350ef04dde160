#pragma once
// Local branches: the list, the clean-up candidates, delete, create and
// checkout.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

struct BranchList {
  std::vector<std::string> branches;  // names under refs/heads/, in Git's order
  std::string current;                // empty when no branch is checked out
};

// Ignores Git's exit status: outside a repository both are simply empty.
Result<BranchList> branch_list(const Repo& repo);

// Refused when HEAD is not on `expected`, the branch the caller showed (an
// empty text: a detached HEAD), with what it is on now: the branch may have
// been switched outside since. `not_done` opens the refusal ("Not
// committed").
Status require_head_on(const Repo& repo, const std::string& expected, std::string_view not_done);

// Refused, with "Branch '<name>' was deleted outside the program." (kind
// NotFound), when `name` is no local branch: one the caller listed is gone.
Status require_local_branch(const Repo& repo, const std::string& name);

// A branch that clean-up never offers and delete refuses: the current branch
// (when there is one) and "main", "master", "head" in any ASCII case.
bool is_protected_branch(std::string_view name, std::string_view current);

struct CleanupCandidates {
  std::string current;
  std::vector<std::string> merged;  // merged into HEAD, in Git's order
  std::vector<std::string> stale;   // upstream gone, sorted, each once
};
// Unprotected branches that may go.
Result<CleanupCandidates> cleanup_candidates(const Repo& repo);

// Deletes `name` (checked by the caller); a protected branch is refused with
// "Refusing to delete protected branch '<name>'".
Status delete_branch(const Repo& repo, const std::string& name, bool force);

// Creates `name` at HEAD; Git's error output is kept whole.
Status create_branch(const Repo& repo, const std::string& name);

// Switches to `name`; with a start point, creates the branch there or moves
// it there, which is only allowed when it loses no commit. Neither value may
// look like an option (the caller refuses those). Refused while an
// operation is in progress, and when a detached HEAD holds commits that no
// ref keeps (they would be left behind). A checkout that fails says what
// state it left (see with_state_left). Answers what Git and the hooks
// printed (printed_text).
Result<std::string> checkout_branch(const Repo& repo, const std::string& name,
                                    const std::optional<std::string>& start_point);

}  // namespace dravelo::git
