#pragma once
// Remotes, clone and synchronisation. User values that Git could read as
// options (URLs, remote names, refspecs) follow "--"; the caller refuses
// those that begin with "-".
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

struct CloneOptions {
  bool recurse_submodules = false;
  std::optional<uint32_t> depth;  // 0 or none: the whole history
  // Set from another thread to stop the clone (see GitRunOptions).
  const std::atomic<bool>* stop_request = nullptr;
};

// Clones `url` into the new folder `name` inside `parent`, which exists.
// A clone that fails or is stopped leaves nothing behind: the folder it made
// is removed, and an empty folder that was there already is emptied again. A
// folder that was not empty is never touched (Git refuses to clone into it).
// A stopped clone fails with kCloneStoppedText, of kind Stopped.
Status clone_repository(GitContext& git, const std::filesystem::path& parent, const std::string& name,
                        const std::string& url, const CloneOptions& options);

inline constexpr const char* kCloneStoppedText = "The clone was stopped; nothing of it was left behind.";

// Adds a remote; one of that name being there already counts as done.
Status add_remote(const Repo& repo, const std::string& name, const std::string& url);

// The URL of the remote `name`; none when Git has none (or fails).
Result<std::optional<std::string>> remote_url(const Repo& repo, const std::string& name);

// Fetches (from `remote` when given; `refspec` counts only with a remote). A
// fetch asked for while the same fetch of the repository runs joins it and
// gets its answer; one with other arguments waits until it ends. A fetch
// whose remote stopped answering says that nothing was changed locally.
Status fetch(const Repo& repo, const std::optional<std::string>& remote, const std::optional<std::string>& refspec);

// How many callers wait on the fetch of `repo` that is running (0 when none
// runs).
size_t fetch_joiners(const std::filesystem::path& repo);

// How long a pull of a branch without upstream waits for the remote to say
// whether it has a branch of that name (the advice then rests on the last
// fetch); five seconds unless changed.
std::chrono::milliseconds remote_question_limit();
void set_remote_question_limit(std::chrono::milliseconds limit);

// Pulls; a diverged branch is merged unless the user's configuration chose
// how to reconcile it. A pull that leaves conflicts behind (local changes
// stashed first and put back with conflicts) fails with Git's report (kind
// Unmerged). A pull that fails or is stopped (through `stop_request`, see
// GitRunOptions) says what state it left (see with_state_left). Refused
// while an operation is in progress, as is a push. Answers the run's
// outputs whole: Git's report is its standard output, and printed_text
// what Git and the hooks said.
Result<GitOutput> pull(const Repo& repo, const std::atomic<bool>* stop_request = nullptr);

// Pushes; the first push of a branch publishes it and makes the pushed
// branch its upstream. A push that a hook of the server refused says so,
// with what the hook said (kind Rejected). A push whose transfer stalled or
// was stopped (through `stop_request`) asks the server whether its branch
// now holds the pushed commit, and says whether the push reached the
// server. Answers the run's outputs, as a pull does.
Result<GitOutput> push(const Repo& repo, const std::atomic<bool>* stop_request = nullptr);

// The first sentence of a push refused because the remote's branch has
// commits this one lacks ("fetch first", "non-fast-forward").
inline constexpr const char* kPullFirstText = "The remote has commits you do not have: pull first.";
// The first sentences of a push refused because this branch's history was
// rewritten since the remote got it: the remote's commits are ones the
// branch had before, and a pull would bring them back.
inline constexpr const char* kRewrittenHistoryText =
    "This branch's history was rewritten since the remote got it (an amend, a rebase or a reset): the remote "
    "still has the commits that were replaced, and a pull would bring them back. Publishing the new history "
    "replaces the remote's branch, which takes a force push (\"git push --force-with-lease\" in the terminal); "
    "do that only if nobody else works on this branch.";

struct AheadBehind {
  std::optional<uint64_t> ahead;   // commits only here
  std::optional<uint64_t> behind;  // commits only on the upstream
};
// Both none when the branch has no upstream or Git fails.
Result<AheadBehind> ahead_behind(const Repo& repo);

}  // namespace dravelo::git
