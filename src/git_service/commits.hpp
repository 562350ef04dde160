#pragma once
// Commits: a new one from the working tree, amend, fixup, and the state they
// depend on (HEAD, unmerged paths).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git_service/repo.hpp"
#include "git_service/shown_rows.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// The error of a commit, amend or fixup that Git refused for want of the
// user's name and email: in a repository that has commits, and in one that
// has none yet.
inline constexpr const char* kIdentityNeededText = "Git needs your name and email before committing.";
inline constexpr const char* kIdentityNeededFirstText = "Git needs your name and email before the first commit.";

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
// entries, worktree_side_paths); an empty list: what is staged already. While
// a conflict is open nothing is staged or committed (kind Unmerged), nor while
// a rebase is stopped (the commit would land on its detached HEAD). Git
// commits the index itself, unlocked while hooks run, so that a hook or a Git
// in a terminal may stage meanwhile, as with a commit typed in a terminal. A
// failure (a hook, a signing key) takes back what was staged for the commit:
// the index is byte for byte as it was, unless a hook or another Git staged
// meanwhile, whose staging then stays. Git's error output is kept whole.
// Answers what Git and the hooks printed (printed_text).
// With `files` absent and `shown` given, what is staged first is what the
// rows shown reach (stage_reach), not every change.
Result<std::string> commit_changes(const Repo& repo, const std::string& message,
                                   const std::optional<std::vector<std::string>>& files,
                                   const ShownReach* shown = nullptr);

// Amends HEAD with what is staged; a blank message keeps the old one byte
// for byte. Refused while a rebase is stopped, as is a fixup. A failure
// leaves the index as it was, as for commit_changes and a fixup. Answers
// what Git and the hooks printed, as a fixup does.
Result<std::string> amend_commit(const Repo& repo, const std::optional<std::string>& message);

// A fixup commit for `sha` (checked by the caller).
Result<std::string> fixup_commit(const Repo& repo, const std::string& sha);

// Finishes what a commit of this program left when the program was killed
// during it (a marker in the repository folder names the write, the process
// and HEAD before): once neither that process nor a Git or hook it started
// runs, the index stays as the commit made it when the commit landed, and
// gets back what it held before when it did not; the lock and the files the
// write kept go. Anything that prevents it (the index locked by another Git)
// leaves it to a later call. Cheap when there is nothing to do.
Status repair_interrupted_commit(const Repo& repo);

// The repositories whose index a commit of this program is writing now (one
// entry per commit).
std::vector<std::filesystem::path> index_writes_running(GitContext& git);

// Waits until no commit writes an index, at most until `until`; whether none
// does.
bool wait_for_index_writes(GitContext& git, std::chrono::steady_clock::time_point until);

// How long the program, closed or told to end, waits for the commits that
// write an index. One that runs longer goes on without it, and the next
// command on its repository finishes what it leaves.
inline constexpr std::chrono::seconds kIndexWriteExitWait{60};

// What the program says while it waits for them.
std::string index_write_wait_text(const std::vector<std::filesystem::path>& repos);

}  // namespace dravelo::git
