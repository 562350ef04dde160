#pragma once
// The single watch of the open repository: file-system reports below the
// work tree and in the parts of its Git folders that hold state (HEAD, the
// index, refs, the stash, an operation under way) are filtered and sorted by
// what they touched, then a debounce thread turns them into at most one
// change report per 1.5 s, naming every kind seen, handed to the watch's sink.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_watcher.hpp"
#include "repo_watcher/signal_channel.hpp"

namespace dravelo {

namespace repo_watch {
// Longest wait for a change before the stop signal and a pending report
// are looked at.
inline constexpr std::chrono::milliseconds kReceiveWait{400};
// Least time between two events.
inline constexpr std::chrono::milliseconds kMinSpacing{1500};
// The first change may be reported this long after the thread started.
inline constexpr std::chrono::milliseconds kStartOffset{1000};
// Most folders holding tracked files that a watch looks into inside the
// folders it skips by name.
inline constexpr size_t kMaxSkippedHolders = 256;
// Most changed work-tree paths gathered for one report; past them the
// report goes out whatever they are.
inline constexpr size_t kMaxChangedFiles = 4096;
// How long paths found ignored are taken as ignored without asking Git
// again, while no report goes out.
inline constexpr std::chrono::seconds kKnownIgnoredLife{30};
}  // namespace repo_watch

// What a change touched; a report carries the union of the kinds seen.
namespace repo_change {
inline constexpr unsigned kFiles = 1u << 0;      // files of the work tree
inline constexpr unsigned kIndex = 1u << 1;      // the index: what is staged
inline constexpr unsigned kRefs = 1u << 2;       // HEAD, branches, tags, remote branches, the stash
inline constexpr unsigned kOperation = 1u << 3;  // a merge, rebase, cherry-pick, revert or bisect
inline constexpr unsigned kAll = kFiles | kIndex | kRefs | kOperation;
}  // namespace repo_change

// The folders a watch looks at: the work tree, its own Git folder and the
// folder it shares with linked worktrees (the same as `git_dir` for a
// repository's main work tree). Git folders are empty when none was found.
struct RepoDirs {
  std::filesystem::path root;
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;
};

// Reads where the Git folders of `root` are: ".git" as a folder, or as a
// file naming it ("gitdir: ..."), and that folder's "commondir". Runs no Git.
RepoDirs find_repo_dirs(const std::filesystem::path& root);

// The folders inside those a watch skips by name (is_ignored_repo_path)
// that hold tracked files: a GitHub Action commits "dist/index.js", and a
// build rewrites it. Those folders are watched, not their other subfolders,
// so that a build folder's or a dependency folder's own tree stays
// unwatched. At most repo_watch::kMaxSkippedHolders folders are taken,
// shared fairly among the skipped trees (each topmost folder of a skipped
// name): a tree needing less than an even share gets all it needs, the
// larger ones split the rest, each keeping its first folders in name order.
// Shared between a watch's threads.
class SkippedFolders {
 public:
  // Takes the tracked files' names (Git's bytes, relative to the work tree;
  // those not under a skipped name are passed over). Answers the folders the
  // watch now looks into that it did not before, each without those below
  // it, relative to the work tree.
  std::vector<std::filesystem::path> set_tracked(const std::vector<std::string>& files);
  // Whether the watch looks into `relative` (a folder below the work tree):
  // it holds tracked files, or a folder below it does.
  bool keeps(const std::filesystem::path& relative) const;
  // Whether the entries of `relative` count: it holds tracked files.
  bool holds(const std::filesystem::path& relative) const;
  // One line for each skipped tree whose folders the cap cut short at the
  // last set_tracked, naming the tree and how many of its folders are
  // followed; in name order, none when nothing was cut.
  std::vector<std::string> cap_notes() const;

 private:
  mutable std::mutex mu_;
  std::set<std::filesystem::path> holders_;
  std::set<std::filesystem::path> kept_;
  std::vector<std::string> cap_notes_;
};

// The work-tree paths changed since the last report, gathered so that a
// report naming only files can be left out when Git ignores every one of
// them (a build's "*.tmp", an editor's swap file, ".cache/"). Shared between
// a watch's threads.
class ChangedFiles {
 public:
  // Notes a changed path, relative to the work tree (Git's bytes, "/"
  // between names).
  void add(std::string relative);
  // Notes a change whose paths are not all known (the work tree itself).
  void add_unknown();
  struct Taken {
    std::vector<std::string> paths;  // each once, in name order
    // False when a change was noted without its path, or more paths came
    // than repo_watch::kMaxChangedFiles.
    bool complete = true;
  };
  // Takes what was noted since the last take.
  Taken take();

 private:
  std::mutex mu_;
  std::set<std::string> paths_;
  bool complete_ = true;
};

// Whether Git ignores every one of `relative` (work-tree paths, as
// ChangedFiles gathers them), by the rules its status follows: a tracked
// file is never ignored. False when Git cannot tell.
using IgnoredChecker = std::function<bool(const std::vector<std::string>& relative)>;

// What a change of `path` touched (repo_change bits), 0 when it does not
// matter: inside a Git folder only HEAD, index, packed-refs, refs/,
// logs/refs/stash and an operation's files count, never a "*.lock" nor the
// commit's own index copy; in the work tree whatever is not ignored by
// is_ignored_repo_path, and in `skipped`'s folders holding tracked files
// their entries.
unsigned repo_change_of(const RepoDirs& dirs, const std::filesystem::path& path,
                        const SkippedFolders* skipped = nullptr);

// Folders (relative to a Git folder) a watch of it skips: objects, hooks,
// info, lfs, modules, worktrees and the reflogs other than the stash's.
bool is_pruned_git_folder(const std::filesystem::path& relative);

// True when `path` lies under a folder that never matters for the view:
// ".git", "node_modules", "target", ".next" or "dist" (ASCII case folded).
// Only the components below the watched root count, so a repository that
// itself sits in a folder named "dist" is still watched.
bool is_ignored_repo_path(const std::filesystem::path& root, const std::filesystem::path& path);

// Pathspecs of what lies below a folder of a skipped name (".git" aside),
// ASCII case folded, to ask Git which tracked files lie there.
std::vector<std::string> skipped_folder_pathspecs();

// The watcher callback: for a report of a create, modify or remove whose
// paths are not all ignored (or that names no path: anything may have
// changed), adds what they touched to `kinds` and signals one change.
// Returns whether it signalled; `counter`, when given, counts the signals
// (before each is sent). The work-tree paths that count as files go to
// `files`, when given, before the kinds are added.
bool on_repo_watch_event(const SignalSender& changes, const RepoDirs& dirs, const platform::WatchReport& report,
                         std::atomic<unsigned>& kinds, std::atomic<size_t>* counter = nullptr,
                         const SkippedFolders* skipped = nullptr, ChangedFiles* files = nullptr);

// What the debounce loop needs of the world, so that its timing can be
// driven by a test clock.
class DebounceIo {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait { Change, Timeout, Closed };
  virtual ~DebounceIo() = default;
  virtual Clock::time_point now() = 0;
  // Waits at most `limit` for a change signal.
  virtual Wait wait_change(std::chrono::milliseconds limit) = 0;
  // Takes a stop signal if one was sent.
  virtual bool stop_signalled() = 0;
  virtual void emit() = 0;
};

// The debounce algorithm: the first change after a quiet spell is reported
// at once, later ones are folded into one report sent once 1.5 s have
// passed. Returns on a stop signal seen at a quiet tick, or when the change
// channel is closed; a pending change is then dropped.
void run_debounce(DebounceIo& io);

// What a watch does with each change it reports (the host sends the page
// its "repo-changed" event), given the repo_change bits seen since the last
// report. Called on the watch's own thread.
using RepoChangeSink = std::function<void(unsigned kinds)>;

// The body of a watch's debounce thread. Each report takes the kinds
// gathered so far; a report whose kinds were all taken by the one before is
// not sent. Without `kinds` every report names every kind.
void repo_watch_debounce_loop(SignalReceiver changes, std::shared_ptr<std::atomic<unsigned>> kinds,
                              RepoChangeSink on_change, SignalReceiver stop);

// Lists the tracked files inside the folders a watch skips by name (see
// SkippedFolders). Asked when the watch starts and, on the debounce thread,
// before each report that names the index.
using TrackedSkippedLister = std::function<std::vector<std::string>()>;

// One active watch: the file-system watcher and the debounce thread. The
// thread ends with the watch: discarding it closes the change channel and
// waits for the thread.
class RepoWatcher {
 public:
  // Starts watching `dirs.root` (already validated and existing) and the
  // Git folders of `dirs`; `on_change`, `tracked` and `ignored` must stay
  // callable until the watch is gone. A report that names only files, each
  // of which `ignored` says Git ignores, is not sent (asked at most once per
  // report, on the debounce thread, of the paths not found ignored before).
  // Returns null when the work tree cannot be
  // watched; a Git folder that cannot be watched is left out.
  static std::shared_ptr<RepoWatcher> start(const RepoDirs& dirs, RepoChangeSink on_change,
                                            TrackedSkippedLister tracked = {}, IgnoredChecker ignored = {});
  ~RepoWatcher();
  RepoWatcher(const RepoWatcher&) = delete;
  RepoWatcher& operator=(const RepoWatcher&) = delete;

  // Sends the stop signal to the debounce thread.
  void signal_stop() const;
  // Waits until the folders present at the start are registered.
  bool wait_until_registered(std::chrono::milliseconds timeout) const;
  size_t watch_count() const;
  // Change signals sent by the watcher callback so far.
  size_t change_signals() const { return signals_->load(); }
  // Reports left out so far because Git ignores every file they name.
  size_t ignored_reports() const { return ignored_reports_->load(); }

 private:
  // What the debounce thread shares with the watch for the skipped folders.
  struct Skipped {
    SkippedFolders folders;
    TrackedSkippedLister list;
    std::filesystem::path root;
    std::mutex mu;
    platform::RecursiveWatcher* work_tree = nullptr;  // under `mu`; null once the watch ends
    std::vector<std::string> reported;                // under `mu`: the cap notes logged last
    // Lists the tracked files again and watches the folders newly kept.
    void refresh();
    // Logs (on the standard error stream) each skipped tree newly cut short
    // by the cap.
    void report_caps();
  };

  RepoWatcher(SignalSender stop, std::thread debounce, std::shared_ptr<Skipped> skipped);
  // The work tree's watcher first, then those of the Git folders.
  std::vector<std::unique_ptr<platform::RecursiveWatcher>> watchers_;
  SignalSender stop_;
  std::thread debounce_;
  std::shared_ptr<std::atomic<size_t>> signals_ = std::make_shared<std::atomic<size_t>>(0);
  std::shared_ptr<std::atomic<size_t>> ignored_reports_ = std::make_shared<std::atomic<size_t>>(0);
  std::shared_ptr<Skipped> skipped_;
};

}  // namespace dravelo
