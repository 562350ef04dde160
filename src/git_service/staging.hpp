#pragma once
// Staging and discard: add, unstage, restore, clean, and patches applied to
// the index or the working tree. File lists are status entries: a rename
// ("old -> new") acts on both paths, its old one on the index's side only
// (worktree_side_paths).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/repo.hpp"
#include "git_service/shown_rows.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// Runs the "add" of `args` (on `index_file` when given, else the index). A
// repository nested in the working tree that it would stage as a bare link
// (not a submodule) is taken back out of the index and refused; Git's error
// output is kept whole or trimmed. `environment_entry` as in GitRunOptions.
Status add_to_index(const Repo& repo, std::vector<std::string> args, bool trimmed, std::string_view index_file = {},
                    std::string_view environment_entry = {});

// The "add" that stages every change the Changes view lists: "-A", or "-u"
// (tracked files only) when status.showUntrackedFiles hides untracked files
// from it.
Result<std::vector<std::string>> add_all_args(const Repo& repo);

// Whether the Changes view lists untracked files: status.showUntrackedFiles
// is not "no".
Result<bool> untracked_files_listed(const Repo& repo);

// Stages exactly `paths` (files, each a path, never a pattern) as they are
// now: a file that is gone has its deletion staged. On `index_file` when
// given; `environment_entry` as in GitRunOptions. Linear in the number of
// paths, which reach Git on its standard input.
Status stage_paths(const Repo& repo, const std::vector<std::string>& paths, std::string_view index_file = {},
                   std::string_view environment_entry = {});

// "Stage all" of the rows shown: the paths they reach are staged; a
// repository nested among them is not, and refused after the rest is staged.
Status stage_reach(const Repo& repo, const ShownReach& reach, std::string_view index_file = {},
                   std::string_view environment_entry = {});

// "Discard all" of the unstaged rows shown: each path the rows reach gets the
// index's content back. When every shown file changed since, or a shown file
// has unresolved conflicts, nothing is done and the refusal names them.
Status restore_reach(const Repo& repo, const ShownReach& reach);

// The paths that staging or restoring the working-tree side of status
// entries acts on. A rename's old name is among them only while the index
// still holds it: after `git mv a b` the old name is gone from the index and
// the disk, an edit or deletion since is the new name's alone, and Git
// refuses the old name ("pathspec 'a' did not match").
Result<std::vector<std::string>> worktree_side_paths(const Repo& repo, const std::vector<std::string>& files);

// The conflict blocks left in the working-tree file `file` (a path relative
// to the top), as Git writes them: a line of the file's conflict-marker-size
// (7 unless its attributes say otherwise) "<" followed by a blank, then such a
// line of "=", then one of ">" followed by a blank; a "|" line (the common
// ancestor's side) may come between. A file that is gone has none.
Result<size_t> conflict_blocks(const Repo& repo, const std::string& file);

// Counts those blocks in `text` for markers of `marker_size` characters.
size_t count_conflict_blocks(std::string_view text, size_t marker_size);

// Stages `files`, or everything when there are none.
Status stage_files(const Repo& repo, const std::optional<std::vector<std::string>>& files);

// Unstages `files`; unstaging what has no staged change is refused ("No
// staged changes in <names>"). No files: nothing to do.
Status unstage_files(const Repo& repo, const std::vector<std::string>& files);

// Restores `files`: with `staged`, the index from HEAD (as unstage_files);
// else the working tree from the index. A path the index does not know is
// left as it is and reported in Git's own words ("error: pathspec '<path>'
// did not match any file(s) known to git", kind NotFound) after the known
// ones are restored.
Status restore_files(const Repo& repo, const std::vector<std::string>& files, bool staged);

// Takes the staged change of `files` back out of the index and out of the
// working tree, and keeps the unstaged edits made over it: the index entry
// goes back to HEAD's and the staged change is reversed in the file. A file
// new in the index is only unstaged (its content stays, untracked). When the
// unstaged edits overlap the staged change so that it cannot be taken out
// alone, nothing changes and the answer says so.
Status discard_staged(const Repo& repo, const std::vector<std::string>& files);

// Restores the whole working tree (or, with `staged`, the whole index).
Status restore_all(const Repo& repo, bool staged);

struct CleanOutcome {
  std::vector<std::string> kept;  // repositories inside the working tree left in place
  std::string summary;            // what was kept and why; empty when nothing was
};

// Removes untracked files and folders: those of `files`, or all. A
// repository nested in the working tree (a linked working tree, a clone) is
// never removed: the outcome names those kept. Naming only such repositories
// fails, as nothing would be done.
Result<CleanOutcome> clean_files(const Repo& repo, const std::optional<std::vector<std::string>>& files);

// "Delete all untracked" of the rows shown: the files they reach are deleted,
// then the folders of folder rows left empty; nested repositories are kept
// and said as clean_files says them. When the rows reach nothing to delete
// but files changed since, nothing is done and the refusal names them.
Result<CleanOutcome> clean_reach(const Repo& repo, const ShownReach& reach);

enum class PatchMode {
  Stage,    // the patch applied to the index
  Unstage,  // the patch taken back out of the index
  Discard,  // the patch taken back out of the working tree
};

// The refusals of a hunk that no longer matches what it was shown between:
// discarded, staged or unstaged.
inline constexpr const char* kStaleHunk =
    "This hunk no longer matches the file: it changed since the diff was shown (committed, staged or edited). "
    "Nothing was discarded; look at the file's diff again.";
inline constexpr const char* kStaleHunkNotStaged =
    "This hunk no longer matches the file: it changed since the diff was shown (committed, staged or edited). "
    "Nothing was staged; look at the file's diff again.";
inline constexpr const char* kStaleHunkNotUnstaged =
    "This hunk no longer matches the staged file: it changed since the diff was shown (committed, staged or "
    "unstaged). Nothing was unstaged; look at the file's diff again.";

// Applies `patch` (fed to Git on its standard input) as `mode` says. A hunk
// of the unstaged diff (staged or discarded) goes from the index to the
// file: it must apply to the index as it stands (its old side is the
// index's) and, reversed, to the file as it is now (its new side is the
// file's), else it is refused with kStaleHunk or kStaleHunkNotStaged and
// nothing changes. An unstaged hunk's new side must still be the index's
// and its old side HEAD's, else it is refused with kStaleHunkNotUnstaged.
// Each side must stand exactly at the line numbers the hunk carries: lines
// that read the same elsewhere in the file never take its place. A patch
// Git cannot read fails with Git's own error.
Status apply_patch(const Repo& repo, std::string patch, PatchMode mode);

}  // namespace dravelo::git
