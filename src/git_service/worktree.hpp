#pragma once
// What kind of folder a command was given and what state its repository is
// in: the top of a working tree or not, an operation (rebase, merge, ...)
// stopped half-way, a commit-less branch, repositories nested inside it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// Whether `dir` is the top folder of a working tree, so that the paths Git
// reports and the paths the commands are given mean the same files. A folder
// with its own ".git" passes without a Git run; any other folder is asked
// about and refused: a subfolder of a working tree (naming the top folder to
// open instead), a bare repository, a folder outside any repository (kind
// NotRepository), or a repository Git will not work in (Git's reason, such as
// "detected dubious ownership"). With `always_ask` Git is asked even when
// ".git" is there, for the reason behind a failure already seen.
Status check_worktree_root(GitContext& git, const std::filesystem::path& dir, bool always_ask = false);

// The repository folder of a working tree: its ".git" folder, or the folder
// its ".git" file names. Nothing when there is neither.
std::optional<std::filesystem::path> git_dir_of(const std::filesystem::path& worktree);

// The folder a repository folder shares with its linked working trees (its
// "commondir"), or the folder itself; resolved, so that two can be compared.
std::filesystem::path common_git_dir(const std::filesystem::path& git_dir);

// An operation that Git stopped half-way and that waits for the user. A
// cherry-pick or revert of several commits is in progress from its first
// stop until its last commit is made or it is abandoned, also while no
// commit of it waits for a conflict to be resolved.
enum class Operation { Rebase, Merge, CherryPick, Revert, ApplyMailbox, Bisect };

// The operation in progress in the working tree `worktree`, if any.
std::optional<Operation> operation_in_progress(const std::filesystem::path& worktree);

// Its name as status reports it: "rebase", "merge", "cherry-pick", "revert",
// "am", "bisect".
const char* operation_name(Operation op);

// The operation in progress and what is left to do, in sentences ("A merge
// is in progress. Resolve and stage the conflicted files, then finish it
// with ..."), as refuse_during_operation words them.
std::string operation_state_text(const Repo& repo, Operation op);

// Refuses `action` ("commit", "switch branches", ...) while an operation is
// in progress, naming it and saying what is left to do: resolving the
// conflicted files when there are any, and the Git commands that finish or
// abort it.
Status refuse_during_operation(const Repo& repo, const std::string& action);
// The same for a commit, only where a commit would not be what ends the
// operation: during a rebase or a mailbox apply (the commit would land among
// the replayed ones unannounced) and a bisect (on a detached HEAD that the
// bisect leaves). In the middle of a merge, cherry-pick or revert a commit is
// how that one ends.
Status refuse_commit_during_operation(const Repo& repo);
// The same for a commit that cannot be the one that ends an operation
// (`action`: "amend the last commit", "create a fixup commit"), refused
// during every operation: in a merge, cherry-pick or revert the next commit
// ends it, and Git will not amend then (a fixup would become the merge).
Status refuse_rewrite_during_operation(const Repo& repo, const std::string& action);

// Whether the checked-out branch has no commit yet.
Result<bool> head_is_unborn(const Repo& repo);

// Whether `path` (relative to the working tree) is a folder holding a
// repository of its own (a ".git" inside it). For an untracked entry that
// means a repository nested in this one that is no submodule.
bool is_nested_repository(const std::filesystem::path& worktree, std::string_view path);

// The repositories that an "add" run (in the C locale) warned it stored as a
// bare link to their commit ("adding embedded git repository").
std::vector<std::string> embedded_repositories_added(const GitOutput& add);

// The error for a nested repository that a command will not treat as
// ordinary files: `what` says what was not done.
Error nested_repository_error(std::string_view path, std::string_view what);

}  // namespace dravelo::git
