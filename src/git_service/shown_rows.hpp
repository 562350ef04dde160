#pragma once
// The rows an action on a whole list was decided on ("Stage all", "Commit
// all", "Discard all", "Delete all untracked") and what they reach in the
// working tree now. Such an action acts on the rows shown and on nothing that
// appeared since; the destructive ones also keep a file changed since the list
// was read. Every name of this file is a status row as it travels (text, see
// bytes_to_text) and becomes the file's bytes only where Git or the file
// system is given it.
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// When a list was read: the file-system clock just before Git read the
// status. A file written after it has a change time (ctime) at or after it.
struct ListedAt {
  int64_t sec = 0;
  int64_t nsec = 0;
};

// The clock the kernel stamps file changes with (CLOCK_REALTIME_COARSE), read
// now. Taken from the finer clock, a change right after the reading could
// carry an earlier time than the reading.
ListedAt listed_now();

// "<seconds>.<nine digits>", and back; anything else is refused.
std::string listed_at_text(ListedAt at);
Result<ListedAt> parse_listed_at(std::string_view text);

// The lists of the Changes view an action on all of its rows reaches: the
// unstaged one (tracked files changed in the working tree), the untracked
// one, or both (staging or committing every change).
enum class ShownLists { Unstaged, Untracked, Changes };

// What becomes of a shown file whose content changed after the list was
// read: staged or committed as it is now (Take, as `git add` does), or kept
// as it is and named (Keep, for actions that throw content away).
enum class WhenChanged { Take, Keep };

// What the rows shown reach now.
struct ShownReach {
  // The paths to act on: the shown rows Git still lists as changed, a
  // rename's two names as worktree_side_paths gives them, and for a row of an
  // untracked folder ("gen/") the files that were in it when it was listed.
  std::vector<std::string> paths;
  // Untracked repositories nested in the working tree among what the rows
  // reach: never acted on as files.
  std::vector<std::string> nested;
  // With WhenChanged::Keep: shown files changed since the list was read,
  // left as they are.
  std::vector<std::string> changed;
  // With WhenChanged::Keep: shown files whose conflicts are not resolved,
  // which the index has no single version of to go back to.
  std::vector<std::string> conflicted;
  // Files Git lists now that the rows did not show (written since): left
  // alone.
  size_t appeared = 0;
  // When counting them needs no list of Git's to act on (rows of files only,
  // to be staged as they are now): the count, read while the action runs.
  std::shared_future<size_t> appeared_later;
};

// Matches `shown` (rows of `lists` read at `listed`) with Git's status now,
// in time linear in the number of rows. Untracked files are listed one by
// one for it, unless status.showUntrackedFiles hides them from the view.
// With WhenChanged::Take and rows of files the index holds only, every row
// is a path to stage as it is (a file deleted since stages its deletion):
// the status is then read beside the action, only to count what appeared.
Result<ShownReach> reach_of_shown(const Repo& repo, const std::vector<std::string>& shown, ListedAt listed,
                                  ShownLists lists, WhenChanged when_changed);

// What was left alone, in sentences ("3 files that appeared since were left
// alone." "Kept notes.md: it changed since the list was shown."); empty when
// nothing was. Waits for appeared_later; a count that failed says nothing.
std::string left_alone_text(const ShownReach& reach);

// `paths` as the bytes Git reads with "-z --stdin": each name's bytes and a
// NUL. Git reads them as paths, never as patterns.
std::string nul_separated_paths(const std::vector<std::string>& paths);

// The first few names, then "and N more".
std::string first_names(const std::vector<std::string>& names, size_t count = 5);

}  // namespace dravelo::git
