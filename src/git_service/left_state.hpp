#pragma once
// What a failed or stopped run of local work left in the repository. A
// merge, rebase, cherry-pick, revert or checkout (a pull's merge or rebase
// too) can end half-way: a hook fails or is stopped, a file conflicts, the
// remote stops answering before anything is merged. Its answer then says
// what was done and what remains, read from the repository after the run
// and compared with where it started.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// The work a run does, as its answer names it.
enum class LocalWork { Merge, Rebase, CherryPick, Revert, Checkout };

// Where a run started.
struct RunStart {
  std::string head;                 // commit id; empty before the first commit
  std::string branch;               // the ref HEAD names; empty when detached
  std::optional<uint64_t> index;    // digest of the index entries; none when unread
  bool index_matches_head = false;  // nothing was staged
  // A checkout's: the commit it goes to. A checkout that fails half-way
  // (a required filter failing on a file) has written some files of it
  // into the work tree while HEAD and the index stayed.
  std::string target;
};

// Reads where a run is about to start; taken just before it.
Result<RunStart> note_run_start(const Repo& repo);

// `failure` (Git's text, the stall text or kStoppedText, of any kind)
// followed, on a line of its own, by the state the run left:
// - an operation in progress (a merge, rebase, cherry-pick or revert), with
//   what is left to do; a rebase's detached HEAD is named;
// - HEAD moved: what was made, and that a later step (a hook) failed or was
//   stopped. A merge commit that was made before its run was stopped, so
//   that Git could not clear the merge state, gets that state cleared: no
//   merge is shown in progress for a merge that is done;
// - a checkout that stopped halfway: HEAD and the index as they were, but
//   files of the work tree holding the target's content (counted by
//   comparing each file where the two commits differ with the target's);
// - the repository back as it was (HEAD and index as they were before);
// - HEAD where it was, no operation in progress and the index changed (Git
//   stopped between writing the index and committing): when nothing was
//   staged before, the index and the files it changed are put back
//   ("git reset --merge") and the answer says the repository is back as it
//   was; otherwise it says to look at what is staged.
// The kind is kept. When the state cannot be read the failure is returned
// as it is.
Error with_state_left(const Repo& repo, const RunStart& start, LocalWork work, const Error& failure);

// `text` with `sentence` added on a line of its own; a final line break of
// `text` stays the final one.
std::string with_sentence(std::string text, std::string_view sentence);

}  // namespace dravelo::git
