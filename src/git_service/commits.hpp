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

// Commits with `message` (not blank; the caller checks), stored as typed.
// `files` absent: every change the Changes view lists is staged first
// (add_all_args); a list: those files (status entries); an empty list: what
// is staged already. While a conflict is open nothing is staged or committed
// (kind Unmerged), nor while a rebase is stopped (the commit would land on
// its detached HEAD). A failure (a hook, a signing key) leaves the index
// byte for byte as it was. Git's error output is kept whole.
Status commit_changes(const Repo& repo, const std::string& message,
                      const std::optional<std::vector<std::string>>& files);

// Amends HEAD with what is staged; a blank message keeps the old one byte
// for byte. Refused while a rebase is stopped, as is a fixup. A failure
// leaves the index as it was, as for commit_changes and a fixup.
Status amend_commit(const Repo& repo, const std::optional<std::string>& message);

// A fixup commit for `sha` (checked by the caller).
Status fixup_commit(const Repo& repo, const std::string& sha);

}  // namespace dravelo::git
