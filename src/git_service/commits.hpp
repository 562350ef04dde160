#pragma once
// Commits: a new one from the working tree, amend, fixup, and the state they
// depend on (HEAD, unmerged paths).
#include <optional>
#include <string>
#include <vector>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// The unmerged paths of the index, each once, in index order.
Result<std::vector<std::string>> unmerged_paths(const Repo& repo);

// The id of HEAD; the query's exit status is not examined, so a failure
// gives an empty id.
Result<std::string> head_id(const Repo& repo);

// Refuses a commit decided on a staged list the index no longer matches:
// `shown` are the staged entries the caller showed. A path staged now that
// is not among them, or an entry no longer staged, refuses it.
Status require_staged_as_shown(const Repo& repo, const std::vector<std::string>& shown);

// Refuses an amend when HEAD is not the commit `shown` (a full or
// abbreviated id) names: a commit or reset since then would be rewritten in
// its place. The refusal names the commit HEAD is now.
Status require_head_is(const Repo& repo, const std::string& shown);

// Commits with `message` (not blank; the caller checks), stored as typed.
// `files` absent: every change the Changes view lists is staged first
// (add_all_args), or, while a merge, cherry-pick or revert waits for its
// commit, only what is staged (its result); a list: those files (status
// entries, worktree_side_paths); an empty list: what is staged already. While a conflict is open nothing is staged or
// committed (kind Unmerged), nor while a rebase is stopped (the commit would land on its detached HEAD). A failure (a
// hook, a signing key) leaves the index byte for byte as it was. Git's error output is kept whole.
Status commit_changes(const Repo& repo, const std::string& message,
                      const std::optional<std::vector<std::string>>& files);

// Amends HEAD with what is staged; a blank message keeps the old one byte
// for byte. Refused while a rebase is stopped, as is a fixup. A failure
// leaves the index as it was, as for commit_changes and a fixup.
Status amend_commit(const Repo& repo, const std::optional<std::string>& message);

// A fixup commit for `sha` (checked by the caller).
Status fixup_commit(const Repo& repo, const std::string& sha);

}  // namespace dravelo::git
