#include "git_service/left_state.hpp"

#include <filesystem>
#include <vector>

#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

namespace fs = std::filesystem;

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

// The files where `head` and `target` differ that the work tree now holds as
// `target` has them: its content (as Git would store the file, filters
// applied), or its absence. Nothing when that cannot be read.
std::optional<size_t> files_holding(const Repo& repo, const std::string& head, const std::string& target) {
  GitRunOptions read = kQuery;
  read.large_output = true;
  read.plain_output = true;
  auto diff =
      run_git(repo.git, {"diff", "--raw", "-z", "--no-renames", "--no-abbrev", head, target, "--"}, repo.dir, read);
  if (!diff.ok() || !diff->ok() || diff->dropped_bytes > 0) return std::nullopt;
  // ":<mode> <mode> <object> <object> <status>" NUL "<path>" NUL, per file.
  std::vector<std::string> fields = split(diff->out, '\0');
  std::vector<std::string> paths;
  std::vector<std::string> objects;
  size_t held = 0;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::vector<std::string> meta = split(fields[i], ' ');
    if (meta.size() < 5) return std::nullopt;
    const std::string& mode = meta[1];
    const std::string& object = meta[3];
    const std::string& path = fields[i + 1];
    std::error_code ec;
    fs::file_status on_disk = fs::symlink_status(repo.dir / path, ec);
    if (object.find_first_not_of('0') == std::string::npos) {
      if (on_disk.type() == fs::file_type::not_found) ++held;
    } else if (mode == "100644" || mode == "100755") {
      // A name with a line break cannot be asked about one a line.
      if (fs::is_regular_file(on_disk) && path.find('\n') == std::string::npos) {
        paths.push_back(path);
        objects.push_back(object);
      }
    }
  }
  if (paths.empty()) return held;
  auto program = resolve_git_path(repo.git);
  if (!program.ok()) return std::nullopt;
  platform::ProcessSpec spec = git_process_spec(*program, {"hash-object", "--stdin-paths"}, repo.dir);
  std::string input;
  for (const std::string& path : paths) input += path + '\n';
  spec.stdin_data = std::move(input);
  auto hashed = platform::run_process(spec);
  if (!hashed.ok() || hashed->exit_code != 0) return std::nullopt;
  std::vector<std::string> ids = split_lines(hashed->out);
  if (ids.size() != objects.size()) return std::nullopt;
  for (size_t i = 0; i < ids.size(); ++i)
    if (trim(ids[i]) == objects[i]) ++held;
  return held;
}

// What a checkout that failed with HEAD and the index unchanged left in the
// work tree; empty when it wrote nothing of the target there.
std::string checkout_left(const Repo& repo, const RunStart& start, const std::string& head) {
  if (start.target.empty() || head.empty() || start.target == head) return "";
  std::string branch = starts_with(start.branch, "refs/heads/") ? start.branch.substr(11) : std::string();
  std::string still = branch.empty() ? "HEAD is still at " + commit_line(repo, head) : "HEAD is still " + branch;
  std::optional<size_t> held = files_holding(repo, head, start.target);
  if (!held)
    return "The switch may have stopped halfway: files of the work tree may hold the other branch's content; " + still +
           ". Look at the changes before going on.";
  if (*held == 0) return "";
  return "The switch stopped halfway: " + std::to_string(*held) + (*held == 1 ? " file holds" : " files hold") +
         " the other branch's content; " + still + ". Look at the changes before going on.";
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
  if (work == LocalWork::Checkout && **index == *start.index)
    if (std::string left = checkout_left(repo, start, *head); !left.empty()) return left;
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
