#pragma once
// What kind of failure a Git run ended in. The one place where Git's error
// messages are matched: only runs made with GitRunOptions::c_locale are
// classified, so the answer never depends on the user's language.
#include "git_service/git_runner.hpp"

namespace dravelo {

enum class GitFailure {
  None,           // exit status 0
  NotRepository,  // the folder is not inside a working tree
  Unmerged,       // unmerged paths stop the operation
  LockHeld,       // another Git holds index.lock (or another lock file)
  NoUpstream,     // the branch has no upstream to pull from or push to
  Rejected,       // the remote refused a push
  NotFound,       // a path or revision Git does not know
  AlreadyExists,  // a remote, branch or tag of that name exists
  NothingToDo,    // nothing to commit or stash
  Other,
};

// Classifies a finished run of Git made in the C locale.
GitFailure classify_git_failure(const GitOutput& out);

}  // namespace dravelo
