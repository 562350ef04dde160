#include "git_service/commits.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "git_service/failure.hpp"
#include "git_service/staging.hpp"
#include "git_service/status.hpp"
#include "git_service/worktree.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

Result<std::vector<std::string>> unmerged_paths(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, {"ls-files", "--unmerged", "-z"}, repo.dir, kQuery));
  // Records "<mode> <id> <stage>\t<path>", one per stage of each path.
  std::vector<std::string> paths;
  for (const auto& record : split(out.text(), '\0')) {
    size_t tab = record.find('\t');
    if (tab == std::string::npos) continue;
    std::string path = record.substr(tab + 1);
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
  }
  return paths;
}

Result<std::string> head_id(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput head, run_git(repo.git, {"rev-parse", "HEAD"}, repo.dir));
  return head.trimmed_text();
}

namespace {

// How the commits made here treat the message: as typed, whatever
// commit.cleanup, core.commentChar or commit.verbose say. "whitespace" only
// drops trailing blanks and surplus blank lines, as Git does for -m by
// default; --no-verbose keeps a scissors line and what follows it.
constexpr const char* kTypedMessage = "--cleanup=whitespace";
constexpr const char* kKeptMessage = "--cleanup=verbatim";
constexpr const char* kNoScissors = "--no-verbose";

// A copy of the index that staging and committing work on, put in place only
// when they succeed, as `git commit -a` does with its own: a failed commit (a
// hook, a missing signing key) leaves the index byte for byte as it was,
// earlier partial staging included. The index stays locked meanwhile
// (index.lock, as Git locks it), so no other Git writes it in between.
class IndexCopy {
 public:
  static Result<std::unique_ptr<IndexCopy>> take(const Repo& repo) {
    std::optional<fs::path> git_dir = git_dir_of(repo.dir);
    if (!git_dir) return err("Not a Git repository: " + repo.dir.string(), ErrorKind::NotRepository);
    std::unique_ptr<IndexCopy> copy(new IndexCopy(*git_dir / "index"));
    int fd = ::open(copy->lock_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        return err("Unable to create '" + copy->lock_.string() +
                       "': File exists. Another Git process seems to be running in this repository; wait for it to "
                       "end, or remove the file if a Git process crashed.",
                   ErrorKind::LockHeld);
      return err("Unable to create '" + copy->lock_.string() + "': " + os_error_text(errno));
    }
    ::close(fd);
    copy->locked_ = true;
    std::error_code ec;
    fs::remove(copy->copy_, ec);
    // No index yet (no commit, nothing staged): Git starts the copy itself.
    if (fs::exists(copy->index_, ec)) {
      fs::copy_file(copy->index_, copy->copy_, fs::copy_options::overwrite_existing, ec);
      // The copy keeps the index's time: Git tells a file changed within the
      // same second as the index was written (same size, same time) only by
      // comparing its time with the index's, and a newer copy would hide
      // that change.
      fs::file_time_type written;
      if (!ec) written = fs::last_write_time(copy->index_, ec);
      if (!ec) fs::last_write_time(copy->copy_, written, ec);
      if (ec) return err("Could not copy the index: " + fs_error_text(ec));
    }
    return copy;
  }

  ~IndexCopy() {
    std::error_code ec;
    if (!kept_) fs::remove(copy_, ec);
    if (locked_) fs::remove(lock_, ec);
  }
  IndexCopy(const IndexCopy&) = delete;
  IndexCopy& operator=(const IndexCopy&) = delete;

  // The copy, for GIT_INDEX_FILE.
  const std::string& path() const { return copy_path_; }
  GitRunOptions options() const {
    GitRunOptions options;
    options.index_file = copy_path_;
    return options;
  }

  // The copy becomes the index.
  Status keep() {
    std::error_code ec;
    if (!fs::exists(copy_, ec)) return ok_status();
    fs::rename(copy_, index_, ec);
    if (ec) return err("The commit was made, but the index could not be updated: " + fs_error_text(ec));
    kept_ = true;
    return ok_status();
  }

 private:
  explicit IndexCopy(fs::path index)
      : index_(index),
        lock_(fs::path(index).concat(".lock")),
        copy_(index.parent_path() / "dravelo-commit-index"),
        copy_path_(copy_.string()) {}
  fs::path index_;
  fs::path lock_;
  fs::path copy_;
  std::string copy_path_;
  bool locked_ = false;
  bool kept_ = false;
};

}  // namespace

namespace {

// Whether a commit now concludes a merge, cherry-pick or revert.
bool concludes_operation(const Repo& repo) {
  auto op = operation_in_progress(repo.dir);
  return op && (*op == Operation::Merge || *op == Operation::CherryPick || *op == Operation::Revert);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

Status require_staged_as_shown(const Repo& repo, const std::vector<std::string>& shown) {
  // Without rename detection a rename is its two paths, as the shown entries
  // are taken apart below.
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_checked(repo.git, {"diff", "--cached", "--name-only", "-z", "--no-renames"}, repo.dir, kPlainQuery));
  std::vector<std::string> now;
  for (auto& path : split(out.text(), '\0'))
    if (!path.empty()) now.push_back(std::move(path));
  DRAVELO_ASSIGN_OR_RETURN(std::vector<StatusEntryPaths> sides, status_entry_sides(repo.git, repo.dir, shown));
  auto listed = [&](const std::string& path) {
    for (const auto& side : sides)
      if (side.path == path || side.renamed_from == path) return true;
    return false;
  };
  std::vector<std::string> added;
  for (const auto& path : now)
    if (!listed(path)) added.push_back(path);
  // A copy's old name is no change of the index: only the new names must
  // still be staged.
  std::vector<std::string> gone;
  for (const auto& side : sides)
    if (std::find(now.begin(), now.end(), side.path) == now.end()) gone.push_back(side.path);
  if (added.empty() && gone.empty()) return ok_status();
  std::string detail;
  if (!added.empty()) detail = "staged now: " + joined(added);
  if (!gone.empty()) detail += (detail.empty() ? "" : "; ") + std::string("no longer staged: ") + joined(gone);
  return err("Not committed: the staged changes were changed outside the app since they were shown (" + detail +
                 "). Look at the changes again and commit.",
             ErrorKind::Other);
}

Status require_head_is(const Repo& repo, const std::string& shown) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput head,
                           run_git(repo.git, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}, repo.dir, kQuery));
  std::string now = head.ok() ? head.trimmed_text() : std::string();
  if (!head.ok() && head.status != 1) return git_failure(head, true);
  if (!now.empty() && starts_with(now, ascii_lower(shown)) && shown.size() >= 4) return ok_status();
  if (now.empty()) return err("Not amended: the repository has no commit now; it was changed outside the app.");
  DRAVELO_ASSIGN_OR_RETURN(GitOutput subject,
                           run_git(repo.git, {"log", "-1", "--format=%s", now}, repo.dir, kPlainQuery));
  std::string named = now.substr(0, 7);
  std::string line = subject.ok() ? subject.trimmed_text() : std::string();
  if (!line.empty()) named += " \"" + line + "\"";
  std::string was = shown.substr(0, 7);
  return err("Not amended: the last commit is now " + named + ", not " + (was.empty() ? "the one" : was) +
             " as shown; it was changed outside the app. Look at the last commit and try again.");
}

Status commit_changes(const Repo& repo, const std::string& message,
                      const std::optional<std::vector<std::string>>& files) {
  DRAVELO_TRY(refuse_commit_during_operation(repo));
  // Staging a file with conflict markers would mark it resolved: while any
  // conflict is open nothing is staged or committed.
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> unmerged, unmerged_paths(repo));
  if (!unmerged.empty()) {
    std::string names;
    for (const auto& name : unmerged) names += (names.empty() ? "" : ", ") + name;
    return err("Cannot commit: resolve the conflicts in these files first: " + names, ErrorKind::Unmerged);
  }
  std::vector<std::string> add;
  if (!files) {
    // A merge, cherry-pick or revert ends with the commit of what the index
    // holds, as `git commit` records it: its result may equal HEAD's files
    // (a conflict resolved by keeping one side), and staging everything then
    // would put untracked files (notes, build output) into it.
    if (!concludes_operation(repo)) {
      DRAVELO_ASSIGN_OR_RETURN(add, add_all_args(repo));
    }
  } else if (!files->empty()) {
    add = {"add"};
    DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, worktree_side_paths(repo, *files));
    append_paths(add, paths);
  }
  DRAVELO_ASSIGN_OR_RETURN(std::unique_ptr<IndexCopy> index, IndexCopy::take(repo));
  if (!add.empty()) DRAVELO_TRY(add_to_index(repo, std::move(add), false, index->path()));
  DRAVELO_TRY(run_checked_untrimmed(repo.git, {"commit", kTypedMessage, kNoScissors, "-m", message}, repo.dir,
                                    index->options()));
  return index->keep();
}

Status amend_commit(const Repo& repo, const std::optional<std::string>& message) {
  DRAVELO_TRY(refuse_commit_during_operation(repo));
  std::vector<std::string> args{"commit", "--amend", kNoScissors};
  if (message && !trim(*message).empty())
    args.insert(args.end(), {kTypedMessage, "-m", *message});
  else
    args.insert(args.end(), {"--no-edit", kKeptMessage});
  DRAVELO_ASSIGN_OR_RETURN(std::unique_ptr<IndexCopy> index, IndexCopy::take(repo));
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir, index->options()));
  return index->keep();
}

Status fixup_commit(const Repo& repo, const std::string& sha) {
  DRAVELO_TRY(refuse_commit_during_operation(repo));
  DRAVELO_ASSIGN_OR_RETURN(std::unique_ptr<IndexCopy> index, IndexCopy::take(repo));
  DRAVELO_TRY(
      run_checked(repo.git, {"commit", "--fixup=" + sha, kTypedMessage, kNoScissors}, repo.dir, index->options()));
  return index->keep();
}

}  // namespace dravelo::git
