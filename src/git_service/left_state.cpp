#include "git_service/left_state.hpp"

#include <vector>

#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// How the answer speaks of the work: its name, and what having done it is.
struct WorkWords {
  const char* noun;
  const char* done;
};

WorkWords words_of(LocalWork work) {
  switch (work) {
    case LocalWork::Merge: return {"merge", "The merge was made"};
    case LocalWork::Rebase: return {"rebase", "The rebase was done"};
    case LocalWork::CherryPick: return {"cherry-pick", "The commit was cherry-picked"};
    case LocalWork::Revert: return {"revert", "The revert commit was made"};
    case LocalWork::Checkout: return {"checkout", "The branch was checked out"};
  }
  return {"", ""};
}

// The commit HEAD names; empty when there is none yet.
Result<std::string> head_commit(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(repo.git, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}, repo.dir, kQuery));
  return out.ok() ? out.trimmed_text() : std::string();
}

// A digest of every index entry (mode, object, stage and path): two indexes
// with the same digest hold the same files. Stat data, which any status
// refresh rewrites, is not part of it.
Result<std::optional<uint64_t>> index_digest(const Repo& repo) {
  GitRunOptions options = kQuery;
  options.large_output = true;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, {"ls-files", "--stage", "-z"}, repo.dir, options));
  if (!out.ok() || out.dropped_bytes > 0) return std::optional<uint64_t>();
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char byte : out.out) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return std::optional<uint64_t>(hash);
}

// A revision's commit id, or empty.
std::string commit_of(const Repo& repo, const std::string& revision) {
  auto out = run_git(repo.git, {"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"},
                     repo.dir, kQuery);
  return out.ok() && out->ok() ? out->trimmed_text() : std::string();
}

// Whether HEAD is the merge commit of `start` and MERGE_HEAD: Git made it,
// and was stopped before it cleared the merge state (in a post-merge hook).
bool merge_commit_made(const Repo& repo, const std::string& start, const std::string& head) {
  if (start.empty()) return false;
  std::string merge_head = commit_of(repo, "MERGE_HEAD");
  return !merge_head.empty() && commit_of(repo, head + "^1") == start && commit_of(repo, head + "^2") == merge_head;
}

// The ref HEAD names ("refs/heads/main"); empty when HEAD is detached.
Result<std::string> head_ref(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, {"symbolic-ref", "--quiet", "HEAD"}, repo.dir, kQuery));
  if (!out.ok() && out.status != 1) return git_failure(out);
  return out.ok() ? out.line_text() : std::string();
}

// "1a2b3c4 "subject"" for a commit.
std::string commit_line(const Repo& repo, const std::string& sha) {
  auto out = run_git(repo.git, {"log", "-1", "--format=%h%x00%s", sha, "--"}, repo.dir, kQuery);
  if (!out.ok() || !out->ok()) return sha.substr(0, 7);
  std::vector<std::string> fields = split(out->line_text(), '\0');
  if (fields.size() < 2) return sha.substr(0, 7);
  return fields[0] + " \"" + fields[1] + "\"";
}

// The sentence saying what the run left; empty when the state cannot be read.
std::string state_left(const Repo& repo, const RunStart& start, LocalWork work, ErrorKind kind) {
  const WorkWords w = words_of(work);
  const std::string noun = w.noun;
  const bool stopped = kind == ErrorKind::Stopped;
  auto head = head_commit(repo);
  auto ref = head_ref(repo);
  if (!head.ok() || !ref.ok()) return "";
  const bool moved = *head != start.head || *ref != start.branch;
  std::optional<Operation> op = operation_in_progress(repo.dir);
  if (op == Operation::Merge && moved && merge_commit_made(repo, start.head, *head)) {
    // The merge is done; only its state was left. Git clears it right after
    // the post-merge hook, and "merge --quit" clears just that.
    auto quit = run_git(repo.git, {"merge", "--quit"}, repo.dir, GitRunOptions{.c_locale = true});
    if (quit.ok() && quit->ok()) op = operation_in_progress(repo.dir);
  }
  if (op) {
    std::string text = operation_state_text(repo, *op);
    if (*op == Operation::Rebase && ref->empty())
      text += " Until it ends, HEAD is detached and the branch is not checked out.";
    return text;
  }
  if (moved) {
    if (head->empty()) return "";
    constexpr std::string_view kHeads = "refs/heads/";
    std::string on = starts_with(*ref, kHeads) ? "on " + ref->substr(kHeads.size()) + ", " : std::string();
    return std::string(w.done) + ": HEAD is now " + on + "at " + commit_line(repo, *head) + ", but a step after it " +
           (stopped ? "was stopped." : "failed.");
  }
  auto index = index_digest(repo);
  if (!index.ok() || !*index || !start.index) return "";
  const std::string back = stopped ? "The " + noun + " was stopped: the repository is back as it was."
                                   : "The " + noun + " did not finish: the repository is back as it was.";
  if (**index == *start.index) {
    if (stopped) return back;
    if (kind == ErrorKind::Stalled) return "Nothing was changed locally.";
    return "Your branch and its files were not changed.";
  }
  // Git wrote the index (and the files) and was ended before it recorded the
  // operation: nothing shows that these staged changes are not the user's.
  // With nothing staged before, they are put back as a merge abort does.
  if (start.index_matches_head && !start.head.empty()) {
    auto reset = run_git(repo.git, {"reset", "--merge", "-q"}, repo.dir, GitRunOptions{.c_locale = true});
    auto after = index_digest(repo);
    if (reset.ok() && reset->ok() && after.ok() && *after == start.index) return back;
  }
  return "The " + noun + " did not finish: HEAD is where it was and no " + noun +
         " is in progress, but the index holds changes it staged. Look at the staged files before committing: a "
         "commit would record them as your own change.";
}

}  // namespace

Result<RunStart> note_run_start(const Repo& repo) {
  RunStart start;
  DRAVELO_ASSIGN_OR_RETURN(start.head, head_commit(repo));
  DRAVELO_ASSIGN_OR_RETURN(start.branch, head_ref(repo));
  DRAVELO_ASSIGN_OR_RETURN(start.index, index_digest(repo));
  if (!start.head.empty()) {
    DRAVELO_ASSIGN_OR_RETURN(GitOutput staged,
                             run_git(repo.git, {"diff", "--cached", "--quiet", "HEAD", "--"}, repo.dir, kQuery));
    start.index_matches_head = staged.status == 0;
  }
  return start;
}

Error with_state_left(const Repo& repo, const RunStart& start, LocalWork work, const Error& failure) {
  std::string state = state_left(repo, start, work, failure.kind);
  if (state.empty()) return failure;
  return err(with_sentence(failure.message, state), failure.kind);
}

std::string with_sentence(std::string text, std::string_view sentence) {
  bool line_ended = !text.empty() && text.back() == '\n';
  if (!text.empty() && !line_ended) text += '\n';
  text += sentence;
  if (line_ended) text += '\n';
  return text;
}

}  // namespace dravelo::git
