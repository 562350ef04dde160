#include "git_service/commits.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>

#include "git_service/failure.hpp"
#include "git_service/staging.hpp"
#include "git_service/status.hpp"
#include "git_service/worktree.hpp"
#include "platform/process.hpp"
#include "platform/process_identity.hpp"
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

// The files of a commit's index write, in the repository folder (a linked
// worktree's own one, which holds its index).
struct WriteFiles {
  explicit WriteFiles(const fs::path& git_dir)
      : index(git_dir / "index"),
        lock(git_dir / "index.lock"),
        marker(git_dir / "dravelo-commit"),
        backup(git_dir / "dravelo-commit-backup"),
        staged(git_dir / "dravelo-commit-staged"),
        copy(git_dir / "dravelo-commit-index") {}
  fs::path index;
  fs::path lock;    // index.lock, as Git locks the index
  fs::path marker;  // who writes, and HEAD before (Owner)
  fs::path backup;  // the index as it was before
  fs::path staged;  // the index as this write put it in place
  fs::path copy;    // the copy staging works on
};

// The environment variable that Git and its hooks carry during a commit:
// while a process still has it, the commit runs on, whoever started it.
constexpr const char* kOwnerVariable = "DRAVELO_COMMIT_OWNER";

// Who started an index write: this program's process (its id and start time,
// which a later process with the same id does not share), a token drawn for
// the write, and HEAD before it ("" on a branch without commits). Kept in
// the marker and in the lock while it is held.
struct Owner {
  long pid = 0;
  unsigned long long start = 0;
  std::string token;
  std::string head;

  std::string text() const {
    return "dravelo-desktop commit\npid " + std::to_string(pid) + "\nstart " + std::to_string(start) + "\ntoken " +
           token + "\nhead " + head + "\n";
  }
  std::string environment_entry() const { return std::string(kOwnerVariable) + "=" + token; }

  static std::optional<Owner> parse(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    if (lines.size() < 5 || lines[0] != "dravelo-desktop commit") return std::nullopt;
    Owner owner;
    auto value = [&](size_t i, const char* key) -> std::optional<std::string> {
      std::string prefix = std::string(key) + " ";
      if (!starts_with(lines[i], prefix)) return std::nullopt;
      return lines[i].substr(prefix.size());
    };
    auto pid = value(1, "pid"), start = value(2, "start"), token = value(3, "token"), head = value(4, "head");
    if (!pid || !start || !token || !head || token->empty()) return std::nullopt;
    owner.pid = std::atol(pid->c_str());
    owner.start = std::strtoull(start->c_str(), nullptr, 10);
    owner.token = *token;
    owner.head = *head;
    return owner;
  }

  // Whether the process that started the write still runs, or a Git or hook
  // it started does.
  bool running() const {
    if (std::optional<unsigned long long> now = platform::process_start_ticks(static_cast<int>(pid));
        now && *now == start)
      return true;
    return platform::process_with_environment_entry(environment_entry());
  }
};

std::string new_token() {
  std::random_device device;
  std::string token;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A copy of `from` that keeps its time: Git tells a file changed within the
// same second as the index was written (same size, same time) only by
// comparing its time with the index's, and a newer copy would hide that
// change.
Status copy_keeping_time(const fs::path& from, const fs::path& to) {
  remove_quietly(to);
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  fs::file_time_type written;
  if (!ec) written = fs::last_write_time(from, ec);
  if (!ec) fs::last_write_time(to, written, ec);
  if (ec) return err("Could not copy the index: " + fs_error_text(ec));
  return ok_status();
}

// A second name for `from`, the same file where the file system allows it
// (Git replaces the index by renaming a new file over it, never by writing
// into it, so the old file stays as it was), else a copy that keeps its time.
Status keep_as(const fs::path& from, const fs::path& to) {
  remove_quietly(to);
  if (::link(from.c_str(), to.c_str()) == 0) return ok_status();
  return copy_keeping_time(from, to);
}

// Creates index.lock holding `owner`, as Git creates it (and fails when it
// exists).
Status take_lock(const WriteFiles& files, const Owner& owner) {
  int fd = ::open(files.lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST)
      return err("Unable to create '" + files.lock.string() +
                     "': File exists. Another Git process seems to be running in this repository; wait for it to "
                     "end, or remove the file if a Git process crashed.",
                 ErrorKind::LockHeld);
    return err(repository_write_failure_text(files.lock, errno));
  }
  std::string text = owner.text();
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) {
    remove_quietly(files.lock);
    return err("Unable to write '" + files.lock.string() + "'");
  }
  return ok_status();
}

bool lock_is_ours(const WriteFiles& files, const Owner& owner) {
  auto text = read_file(files.lock, 4096);
  return text.ok() && *text == owner.text();
}

// Publishes the marker only when none exists, whole: written beside it, then
// given its name by a link, which fails when the name is taken.
Result<bool> publish_marker(const WriteFiles& files, const Owner& owner) {
  fs::path temporary = fs::path(files.marker).concat("." + owner.token);
  // The first file a commit writes into the repository folder: where that
  // folder is not writable, the error names it and says so.
  if (Status written = write_file_atomic(temporary, owner.text()); !written.ok()) {
    int denied = ::access(files.marker.parent_path().c_str(), W_OK) == 0 ? 0 : errno;
    if (denied != 0) return err(repository_write_failure_text(files.marker, denied));
    return err("Could not create '" + files.marker.string() + "': " + written.error());
  }
  int rc = ::link(temporary.c_str(), files.marker.c_str());
  int link_errno = errno;
  remove_quietly(temporary);
  if (rc == 0) return true;
  if (link_errno == EEXIST) return false;
  return err(repository_write_failure_text(files.marker, link_errno));
}

// The entries of an index file, path by path: each path's "<mode> <id>
// <stage>" records. A missing file has none.
using Entries = std::map<std::string, std::string>;

Result<Entries> entries_of(const Repo& repo, const fs::path& index) {
  Entries entries;
  if (!exists_here(index)) return entries;
  GitRunOptions options = kQuery;
  std::string file = index.string();
  options.index_file = file;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, {"ls-files", "--stage", "-z"}, repo.dir, options));
  for (const auto& record : split(out.out, '\0')) {
    size_t tab = record.find('\t');
    if (tab == std::string::npos) continue;
    entries[record.substr(tab + 1)] += record.substr(0, tab) + "\n";
  }
  return entries;
}

// With the lock held, takes back what this write staged. Where nobody else
// changed the index since (Git's own refresh only rewrites what it knows of
// the files), the index before comes back byte for byte. Otherwise a hook or
// another Git staged meanwhile: only the paths this write changed and nobody
// touched since go back, and what the others staged stays, as it stays when
// a commit typed in a terminal fails.
Status undo_staging(const Repo& repo, const WriteFiles& files) {
  bool staged_here = exists_here(files.staged);
  const fs::path& staged_file = staged_here ? files.staged : files.backup;
  DRAVELO_ASSIGN_OR_RETURN(Entries before, entries_of(repo, files.backup));
  DRAVELO_ASSIGN_OR_RETURN(Entries staged, entries_of(repo, staged_file));
  DRAVELO_ASSIGN_OR_RETURN(Entries now, entries_of(repo, files.index));
  std::error_code ec;
  if (now == staged) {
    if (exists_here(files.backup))
      fs::rename(files.backup, files.index, ec);
    else
      fs::remove(files.index, ec);
    if (ec) return err("Could not put the index back: " + fs_error_text(ec));
    return ok_status();
  }
  std::string zero_id = "0000000000000000000000000000000000000000";
  std::string info;
  auto entry_of = [](const Entries& in, const std::string& path) {
    auto found = in.find(path);
    return found == in.end() ? std::string() : found->second;
  };
  std::vector<std::string> paths;
  for (const auto& [path, record] : before) paths.push_back(path);
  for (const auto& [path, record] : staged)
    if (!before.count(path)) paths.push_back(path);
  for (const auto& path : paths) {
    std::string was = entry_of(before, path), put = entry_of(staged, path);
    if (was == put || entry_of(now, path) != put) continue;
    info += "0 " + zero_id + "\t" + path + '\0';
    for (const auto& record : split(was, '\n'))
      if (!record.empty()) info += record + "\t" + path + '\0';
  }
  if (info.empty()) return ok_status();
  DRAVELO_TRY(keep_as(files.index, files.copy));
  DRAVELO_ASSIGN_OR_RETURN(fs::path program, resolve_git_path(repo.git));
  platform::ProcessSpec spec = git_process_spec(program, {"update-index", "-z", "--index-info"}, repo.dir);
  spec.env_set["GIT_INDEX_FILE"] = files.copy.string();
  spec.stdin_data = std::move(info);
  auto run = platform::run_process(spec);
  if (!run.ok() || run->exit_code != 0) {
    remove_quietly(files.copy);
    return err("Could not put the index back: " + (run.ok() ? trim(run->err) : run.error()));
  }
  fs::rename(files.copy, files.index, ec);
  if (ec) return err("Could not put the index back: " + fs_error_text(ec));
  return ok_status();
}

// Removes what a write leaves besides the index, the marker last.
void remove_write_files(const WriteFiles& files, bool locked) {
  remove_quietly(files.copy);
  remove_quietly(files.staged);
  remove_quietly(files.backup);
  if (locked) remove_quietly(files.lock);
  remove_quietly(files.marker);
}

// With the lock held, ends a write whose commit is over, however it went:
// when HEAD moved, the commit landed and the index is the one it was made
// from; else what was staged for it goes. Then the lock and the write's
// files go; should anything fail, only the lock does, and a later command
// tries again.
void finish_write(const Repo& repo, const WriteFiles& files, const Owner& owner) {
  Result<bool> unborn = head_is_unborn(repo);
  Result<std::string> head = unborn.ok() && !*unborn ? head_id(repo) : Result<std::string>(std::string());
  if (!unborn.ok() || !head.ok() || (*head == owner.head && !undo_staging(repo, files).ok())) {
    remove_quietly(files.lock);
    return;
  }
  remove_write_files(files, true);
}

// Takes the lock again to undo, waiting a moment for a Git that holds it
// briefly (a status refresh, an add in the terminal).
bool retake_lock(const WriteFiles& files, const Owner& owner) {
  for (int attempt = 0; attempt < 150; ++attempt) {
    Status taken = take_lock(files, owner);
    if (taken.ok()) return true;
    if (taken.error_kind() != ErrorKind::LockHeld) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// One commit's write of the index, as `git commit` does it for what is
// staged: staging happens on a copy while the index is locked, the copy
// becomes the index, the lock goes, and Git commits the index itself, so
// that hooks, and Git in a terminal meanwhile, stage through it as with a
// commit typed there. A commit that fails takes back what was staged for it
// (undo_staging). The marker names the write until it is over: a program
// killed in between leaves it, and the next command on the repository
// finishes the write (repair_interrupted_commit).
class IndexWrite {
 public:
  // Locks the index and keeps a second name for it; with `staging`, makes
  // the copy to stage on. Refused while a commit of this program runs in the
  // repository; what one left behind is repaired first.
  static Result<std::unique_ptr<IndexWrite>> begin(const Repo& repo, bool staging) {
    std::optional<fs::path> git_dir = git_dir_of(repo.dir);
    if (!git_dir) return err("Not a Git repository: " + repo.dir.string(), ErrorKind::NotRepository);
    DRAVELO_TRY(repair_interrupted_commit(repo));
    std::unique_ptr<IndexWrite> write(new IndexWrite(repo, *git_dir));
    Owner& owner = write->owner_;
    owner.pid = ::getpid();
    owner.start = platform::process_start_ticks(::getpid()).value_or(0);
    owner.token = new_token();
    DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
    if (!unborn) {
      DRAVELO_ASSIGN_OR_RETURN(owner.head, head_id(repo));
    }
    DRAVELO_ASSIGN_OR_RETURN(bool published, publish_marker(write->files_, owner));
    if (!published) return err("Another commit is running in this repository; wait for it to end.");
    write->phase_ = Phase::Marked;
    DRAVELO_TRY(take_lock(write->files_, owner));
    write->phase_ = Phase::Locked;
    if (exists_here(write->files_.index)) {
      DRAVELO_TRY(keep_as(write->files_.index, write->files_.backup));
      // No index yet (no commit, nothing staged): Git starts the copy itself.
      if (staging) DRAVELO_TRY(copy_keeping_time(write->files_.index, write->files_.copy));
    }
    write->copy_path_ = write->files_.copy.string();
    write->environment_entry_ = owner.environment_entry();
    return write;
  }

  ~IndexWrite() {
    switch (phase_) {
      case Phase::Marked: remove_write_files(files_, false); break;
      case Phase::Locked: remove_write_files(files_, true); break;
      case Phase::Committing:
        // The commit failed: what was staged for it goes. Should the index
        // stay locked by another Git, the next command finishes this.
        if (retake_lock(files_, owner_)) finish_write(repo_, files_, owner_);
        break;
      case Phase::Started:
      case Phase::Done: break;
    }
    std::lock_guard<std::mutex> lock(writes_.mu);
    auto it = std::find(writes_.repos.begin(), writes_.repos.end(), repo_.dir);
    if (it != writes_.repos.end()) writes_.repos.erase(it);
    writes_.changed.notify_all();
  }
  IndexWrite(const IndexWrite&) = delete;
  IndexWrite& operator=(const IndexWrite&) = delete;

  // The copy, for GIT_INDEX_FILE.
  const std::string& copy_path() const { return copy_path_; }

  // The staged copy becomes the index, and the index is unlocked.
  Status put_in_place() {
    std::error_code ec;
    if (exists_here(files_.copy)) {
      DRAVELO_TRY(keep_as(files_.copy, files_.staged));
      fs::rename(files_.copy, files_.index, ec);
      if (ec) return err("Could not update the index: " + fs_error_text(ec));
    }
    fs::remove(files_.lock, ec);
    phase_ = Phase::Committing;
    return ok_status();
  }

  // How Git commits: on the index itself, known by the owner's variable
  // (which the staging runs carry too).
  GitRunOptions commit_options() const {
    GitRunOptions options;
    options.environment_entry = environment_entry_;
    return options;
  }

  // The commit was made: the index stays as Git left it.
  Status committed() {
    remove_write_files(files_, false);
    phase_ = Phase::Done;
    return ok_status();
  }

 private:
  enum class Phase { Started, Marked, Locked, Committing, Done };

  IndexWrite(const Repo& repo, const fs::path& git_dir) : repo_(repo), writes_(repo.git.index_writes), files_(git_dir) {
    std::lock_guard<std::mutex> lock(writes_.mu);
    writes_.repos.push_back(repo_.dir);
    writes_.changed.notify_all();
  }

  Repo repo_;
  IndexWrites& writes_;
  WriteFiles files_;
  Owner owner_;
  std::string copy_path_;
  std::string environment_entry_;
  Phase phase_ = Phase::Started;
};

}  // namespace

namespace {

// Whether a commit now concludes a merge, cherry-pick or revert.
bool concludes_operation(const Repo& repo) {
  auto op = operation_in_progress(repo.dir);
  return op && (*op == Operation::Merge || *op == Operation::CherryPick || *op == Operation::Revert);
}

// A commit Git refused because it has no name and email to record (none
// set, none it could make up, or user.useConfigOnly): said in one sentence
// in place of Git's page, whose advice is the same for every case.
Result<GitOutput> with_identity_reason(const Repo& repo, Result<GitOutput> committed) {
  if (committed.ok()) return committed;
  for (const char* who : {"GIT_AUTHOR_IDENT", "GIT_COMMITTER_IDENT"}) {
    auto known = run_git(repo.git, {"var", who}, repo.dir, kQuery);
    if (known.ok() && !known->ok()) {
      Result<bool> unborn = head_is_unborn(repo);
      return err(unborn.ok() && *unborn ? kIdentityNeededFirstText : kIdentityNeededText);
    }
  }
  return committed;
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
  std::unordered_set<std::string_view> listed;
  listed.reserve(sides.size() * 2);
  for (const auto& side : sides) {
    listed.insert(side.path);
    if (side.renamed_from) listed.insert(*side.renamed_from);
  }
  std::unordered_set<std::string_view> staged_now(now.begin(), now.end());
  std::vector<std::string> added;
  for (const auto& path : now)
    if (!listed.count(path)) added.push_back(path);
  // A copy's old name is no change of the index: only the new names must
  // still be staged.
  std::vector<std::string> gone;
  for (const auto& side : sides)
    if (!staged_now.count(side.path)) gone.push_back(side.path);
  if (added.empty() && gone.empty()) return ok_status();
  std::string detail;
  if (!added.empty()) detail = "staged now: " + first_names(added);
  if (!gone.empty()) detail += (detail.empty() ? "" : "; ") + std::string("no longer staged: ") + first_names(gone);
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

Result<std::string> commit_changes(const Repo& repo, const std::string& message,
                                   const std::optional<std::vector<std::string>>& files, const ShownReach* shown) {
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
  // A merge, cherry-pick or revert ends with the commit of what the index
  // holds, as `git commit` records it: its result may equal HEAD's files
  // (a conflict resolved by keeping one side), and staging everything then
  // would put untracked files (notes, build output) into it.
  bool stage_shown = !files && shown && !concludes_operation(repo);
  if (!files) {
    if (!shown && !concludes_operation(repo)) {
      DRAVELO_ASSIGN_OR_RETURN(add, add_all_args(repo));
    }
  } else if (!files->empty()) {
    add = {"add"};
    DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, worktree_side_paths(repo, *files));
    append_paths(add, paths);
  }
  DRAVELO_ASSIGN_OR_RETURN(std::unique_ptr<IndexWrite> index, IndexWrite::begin(repo, !add.empty() || stage_shown));
  if (!add.empty())
    DRAVELO_TRY(
        add_to_index(repo, std::move(add), false, index->copy_path(), index->commit_options().environment_entry));
  if (stage_shown)
    DRAVELO_TRY(stage_reach(repo, *shown, index->copy_path(), index->commit_options().environment_entry));
  DRAVELO_TRY(index->put_in_place());
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      with_identity_reason(repo, run_checked_untrimmed(repo.git, {"commit", kTypedMessage, kNoScissors, "-m", message},
                                                       repo.dir, index->commit_options())));
  DRAVELO_TRY(index->committed());
  return printed_text(out);
}

Result<std::string> amend_commit(const Repo& repo, const std::optional<std::string>& message) {
  DRAVELO_TRY(refuse_rewrite_during_operation(repo, "amend the last commit"));
  std::vector<std::string> args{"commit", "--amend", kNoScissors};
  if (message && !trim(*message).empty())
    args.insert(args.end(), {kTypedMessage, "-m", *message});
  else
    args.insert(args.end(), {"--no-edit", kKeptMessage});
  DRAVELO_ASSIGN_OR_RETURN(std::unique_ptr<IndexWrite> index, IndexWrite::begin(repo, false));
  DRAVELO_TRY(index->put_in_place());
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, with_identity_reason(repo, run_checked(repo.git, std::move(args), repo.dir,
                                                                                 index->commit_options())));
  DRAVELO_TRY(index->committed());
  return printed_text(out);
}

Result<std::string> fixup_commit(const Repo& repo, const std::string& sha) {
  DRAVELO_TRY(refuse_rewrite_during_operation(repo, "create a fixup commit"));
  DRAVELO_ASSIGN_OR_RETURN(std::unique_ptr<IndexWrite> index, IndexWrite::begin(repo, false));
  DRAVELO_TRY(index->put_in_place());
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      with_identity_reason(repo, run_checked(repo.git, {"commit", "--fixup=" + sha, kTypedMessage, kNoScissors},
                                             repo.dir, index->commit_options())));
  DRAVELO_TRY(index->committed());
  return printed_text(out);
}

Status repair_interrupted_commit(const Repo& repo) {
  std::optional<fs::path> git_dir = git_dir_of(repo.dir);
  if (!git_dir) return ok_status();
  WriteFiles files(*git_dir);
  if (!exists_here(files.marker)) return ok_status();
  static std::mutex repairing;
  std::lock_guard<std::mutex> one_at_a_time(repairing);
  auto text = read_file(files.marker, 4096);
  if (!text.ok()) return ok_status();
  std::optional<Owner> owner = Owner::parse(*text);
  if (!owner || owner->running()) return ok_status();
  // The lock the write held when it was killed, else a new one; while
  // another Git holds the index, a later command repairs.
  if (!lock_is_ours(files, *owner) && !take_lock(files, *owner).ok()) return ok_status();
  finish_write(repo, files, *owner);
  return ok_status();
}

std::vector<fs::path> index_writes_running(GitContext& git) {
  std::lock_guard<std::mutex> lock(git.index_writes.mu);
  return git.index_writes.repos;
}

bool wait_for_index_writes(GitContext& git, std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> lock(git.index_writes.mu);
  return git.index_writes.changed.wait_until(lock, until, [&] { return git.index_writes.repos.empty(); });
}

std::string index_write_wait_text(const std::vector<fs::path>& repos) {
  std::vector<std::string> names;
  for (const auto& repo : repos)
    if (std::find(names.begin(), names.end(), repo.string()) == names.end()) names.push_back(repo.string());
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
  return std::string(repos.size() == 1 ? "Waiting for the commit in " : "Waiting for the commits in ") + list +
         " to finish before closing (at most " + std::to_string(kIndexWriteExitWait.count()) + " seconds).";
}

}  // namespace dravelo::git
