#include "repo_watcher/repo_watcher.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.hpp"

namespace dravelo {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kIgnoredNames = {".git", "node_modules", "target", ".next", "dist"};

// The name components of a path: no root, no ".", no empty trailing part.
std::vector<fs::path> name_components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p.relative_path()) {
    if (part.empty() || part == "." || part == "..") continue;
    out.push_back(part);
  }
  return out;
}

bool has_ignored_component(const std::vector<fs::path>& parts, size_t from) {
  for (size_t i = from; i < parts.size(); ++i) {
    std::string name = lossy_utf8(parts[i].native());
    for (auto ignored : kIgnoredNames)
      if (iequals_ascii(name, ignored)) return true;
  }
  return false;
}

// Whether `path` lies in `dir` (or is it); `rel` gets its parts below `dir`.
bool lies_in(const fs::path& dir, const fs::path& path, std::vector<std::string>& rel) {
  if (dir.empty()) return false;
  std::vector<fs::path> dir_parts = name_components(dir.lexically_normal());
  std::vector<fs::path> parts = name_components(path.lexically_normal());
  if (dir.root_path() != path.root_path() || parts.size() < dir_parts.size() ||
      !std::equal(dir_parts.begin(), dir_parts.end(), parts.begin()))
    return false;
  rel.clear();
  for (size_t i = dir_parts.size(); i < parts.size(); ++i) rel.push_back(parts[i].string());
  return true;
}

// Files Git writes while an operation stops half-way, and the folders of a rebase.
constexpr std::array<std::string_view, 7> kOperationNames = {
    "MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "BISECT_LOG", "rebase-merge", "rebase-apply", "sequencer"};

// The program's own copy of the index, made for a commit of some files.
constexpr std::string_view kCommitIndexCopy = "dravelo-commit-index";

// What a change at `rel` inside a Git folder touched. `own`: the work
// tree's own Git folder, whose HEAD, index and operation files are its own;
// in the folder shared with the main work tree only refs count.
unsigned git_change_of(const std::vector<std::string>& rel, bool own) {
  using namespace repo_change;
  if (rel.empty()) return kAll;  // the folder itself went or moved
  if (ends_with(rel.back(), ".lock")) return 0;
  const std::string& first = rel.front();
  if (first == kCommitIndexCopy) return 0;
  if (first == "refs" || (first == "packed-refs" && rel.size() == 1)) return kRefs;
  if (first == "logs") return rel.size() == 3 && rel[1] == "refs" && rel[2] == "stash" ? kRefs : 0;
  if (!own) return 0;
  if (rel.size() == 1 && first == "HEAD") return kRefs;
  if (rel.size() == 1 && first == "index") return kIndex;
  for (auto name : kOperationNames)
    if (first == name) return kOperation;
  return 0;
}

// The first line of a small file, without its line end; empty when unreadable.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

class ChannelDebounceIo : public DebounceIo {
 public:
  ChannelDebounceIo(SignalReceiver& changes, SignalReceiver& stop, RepoChangeSink& on_change,
                    std::atomic<unsigned>* kinds)
      : changes_(changes), stop_(stop), on_change_(on_change), kinds_(kinds) {}
  Clock::time_point now() override { return Clock::now(); }
  Wait wait_change(std::chrono::milliseconds limit) override {
    switch (changes_.recv_for(limit)) {
      case SignalReceiver::Wait::Signal: return Wait::Change;
      case SignalReceiver::Wait::Timeout: return Wait::Timeout;
      case SignalReceiver::Wait::Closed: break;
    }
    return Wait::Closed;
  }
  bool stop_signalled() override { return stop_.try_recv(); }
  void emit() override {
    unsigned kinds = kinds_ ? kinds_->exchange(0) : repo_change::kAll;
    if (on_change_ && kinds != 0) on_change_(kinds);
  }

 private:
  SignalReceiver& changes_;
  SignalReceiver& stop_;
  RepoChangeSink& on_change_;
  std::atomic<unsigned>* kinds_;
};

}  // namespace

bool is_ignored_repo_path(const fs::path& root, const fs::path& path) {
  std::vector<fs::path> root_parts = name_components(root);
  std::vector<fs::path> parts = name_components(path);
  size_t from = 0;
  bool under_root = root.root_path() == path.root_path() && parts.size() >= root_parts.size() &&
                    std::equal(root_parts.begin(), root_parts.end(), parts.begin());
  if (under_root) from = root_parts.size();
  return has_ignored_component(parts, from);
}

std::vector<std::string> skipped_folder_pathspecs() {
  std::vector<std::string> specs;
  for (auto name : kIgnoredNames)
    if (name != ".git") specs.push_back(":(glob,icase)**/" + std::string(name) + "/**");
  return specs;
}

RepoDirs find_repo_dirs(const fs::path& root) {
  RepoDirs dirs;
  dirs.root = root;
  std::error_code ec;
  fs::path dot_git = root / ".git";
  auto st = fs::status(dot_git, ec);
  if (fs::is_directory(st)) {
    dirs.git_dir = dot_git;
  } else if (fs::is_regular_file(st)) {
    std::string line = first_line(dot_git);
    if (!starts_with(line, "gitdir: ")) return dirs;
    fs::path named(line.substr(8));
    dirs.git_dir = (named.is_absolute() ? named : root / named).lexically_normal();
    if (!fs::is_directory(dirs.git_dir, ec)) {
      dirs.git_dir.clear();
      return dirs;
    }
  } else {
    return dirs;
  }
  dirs.common_dir = dirs.git_dir;
  std::string common = first_line(dirs.git_dir / "commondir");
  if (!common.empty()) {
    fs::path named(common);
    fs::path dir = (named.is_absolute() ? named : dirs.git_dir / named).lexically_normal();
    if (fs::is_directory(dir, ec)) dirs.common_dir = dir;
  }
  return dirs;
}

namespace {

// The topmost folder of a skipped name above `holder` (a folder below the
// work tree): the skipped tree it lies in.
fs::path skipped_tree_of(const fs::path& holder) {
  fs::path tree;
  for (const auto& part : holder) {
    tree /= part;
    if (has_ignored_component({part}, 0)) break;
  }
  return tree;
}

}  // namespace

std::vector<fs::path> SkippedFolders::set_tracked(const std::vector<std::string>& files) {
  // The folders holding tracked files, by the skipped tree they lie in.
  std::map<fs::path, std::set<fs::path>> by_tree;
  for (const auto& name : files) {
    fs::path file(name);
    if (name.empty() || !is_ignored_repo_path(fs::path(), file)) continue;
    fs::path holder = file.parent_path();
    by_tree[skipped_tree_of(holder)].insert(std::move(holder));
  }
  // The cap is shared out fairly: a tree needing less than an even share
  // takes all it needs, and what it leaves is shared among the larger ones.
  // Each tree gives up its last folders in name order.
  std::vector<std::pair<size_t, const fs::path*>> sizes;
  for (const auto& [tree, in_tree] : by_tree) sizes.emplace_back(in_tree.size(), &tree);
  std::sort(sizes.begin(), sizes.end());
  size_t left = repo_watch::kMaxSkippedHolders;
  std::set<fs::path> holders;
  std::vector<std::string> notes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto& [size, tree] = sizes[i];
    size_t share = std::min(size, left / (sizes.size() - i));
    left -= share;
    const std::set<fs::path>& in_tree = by_tree[*tree];
    auto end = std::next(in_tree.begin(), static_cast<std::ptrdiff_t>(share));
    holders.insert(in_tree.begin(), end);
    if (share < size)
      notes.push_back(tree->string() + ": changes are followed in " + std::to_string(share) + " of its " +
                      std::to_string(size) + " folders holding tracked files (at most " +
                      std::to_string(repo_watch::kMaxSkippedHolders) + " such folders are followed, shared among " +
                      std::to_string(sizes.size()) + " skipped folders)");
  }
  std::sort(notes.begin(), notes.end());
  // The skipped folders on the way down to each: the ones above them are
  // watched anyway.
  std::set<fs::path> kept;
  for (const auto& holder : holders)
    for (fs::path f = holder; !f.empty() && is_ignored_repo_path(fs::path(), f); f = f.parent_path())
      if (!kept.insert(f).second) break;
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<fs::path> fresh;
  for (const auto& f : kept) {
    bool parent_fresh = kept.count(f.parent_path()) != 0 && kept_.count(f.parent_path()) == 0;
    if (kept_.count(f) == 0 && !parent_fresh) fresh.push_back(f);
  }
  holders_ = std::move(holders);
  kept_ = std::move(kept);
  cap_notes_ = std::move(notes);
  return fresh;
}

std::vector<std::string> SkippedFolders::cap_notes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cap_notes_;
}

bool SkippedFolders::keeps(const fs::path& relative) const {
  std::lock_guard<std::mutex> lock(mu_);
  return kept_.count(relative) != 0;
}

bool SkippedFolders::holds(const fs::path& relative) const {
  std::lock_guard<std::mutex> lock(mu_);
  return holders_.count(relative) != 0;
}

void ChangedFiles::add(std::string relative) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!complete_) return;
  if (paths_.size() >= repo_watch::kMaxChangedFiles && paths_.count(relative) == 0) {
    complete_ = false;
    paths_.clear();
    return;
  }
  paths_.insert(std::move(relative));
}

void ChangedFiles::add_unknown() {
  std::lock_guard<std::mutex> lock(mu_);
  complete_ = false;
  paths_.clear();
}

ChangedFiles::Taken ChangedFiles::take() {
  std::lock_guard<std::mutex> lock(mu_);
  Taken taken{std::vector<std::string>(paths_.begin(), paths_.end()), complete_};
  paths_.clear();
  complete_ = true;
  return taken;
}

unsigned repo_change_of(const RepoDirs& dirs, const fs::path& path, const SkippedFolders* skipped) {
  std::vector<std::string> rel;
  if (lies_in(dirs.git_dir, path, rel)) return git_change_of(rel, true);
  if (dirs.common_dir != dirs.git_dir && lies_in(dirs.common_dir, path, rel)) return git_change_of(rel, false);
  if (!is_ignored_repo_path(dirs.root, path)) return repo_change::kFiles;
  if (!skipped || !lies_in(dirs.root, path, rel)) return 0;
  fs::path relative;
  for (const auto& part : rel) relative /= part;
  return skipped->holds(relative.parent_path()) || skipped->keeps(relative) ? repo_change::kFiles : 0;
}

bool is_pruned_git_folder(const fs::path& relative) {
  std::vector<fs::path> parts = name_components(relative);
  if (parts.empty()) return false;
  static constexpr std::array<std::string_view, 6> kPruned = {"objects", "hooks",   "info",
                                                              "lfs",     "modules", "worktrees"};
  for (auto name : kPruned)
    if (parts[0] == name) return true;
  // Of the reflogs only the stash's counts (dropping an older entry changes
  // only it); logs/ and logs/refs/ stay watched for it.
  if (parts[0] == "logs") return parts.size() > 2 || (parts.size() == 2 && parts[1] != "refs");
  return false;
}

bool on_repo_watch_event(const SignalSender& changes, const RepoDirs& dirs, const platform::WatchReport& report,
                         std::atomic<unsigned>& kinds, std::atomic<size_t>* counter, const SkippedFolders* skipped,
                         ChangedFiles* files) {
  using Kind = platform::WatchReport::Kind;
  if (report.error) return false;
  if (report.kind != Kind::Create && report.kind != Kind::Modify && report.kind != Kind::Remove) return false;
  unsigned touched = report.paths.empty() ? repo_change::kAll : 0;
  for (const auto& p : report.paths) {
    unsigned of = repo_change_of(dirs, p, skipped);
    touched |= of;
    if (of != repo_change::kFiles || !files) continue;
    std::vector<std::string> rel;
    if (!lies_in(dirs.root, p, rel) || rel.empty()) {
      files->add_unknown();
      continue;
    }
    std::string relative;
    for (const auto& part : rel) relative += (relative.empty() ? "" : "/") + part;
    files->add(std::move(relative));
  }
  if (touched == 0) return false;
  kinds.fetch_or(touched);
  if (counter) ++*counter;
  changes.send();  // a debounce thread that has ended no longer listens
  return true;
}

void run_debounce(DebounceIo& io) {
  using namespace repo_watch;
  auto last_emit = io.now() - kStartOffset;
  bool pending = false;
  auto emit = [&] {
    io.emit();
    last_emit = io.now();
    pending = false;
  };
  for (;;) {
    switch (io.wait_change(kReceiveWait)) {
      case DebounceIo::Wait::Change:
        if (io.now() - last_emit >= kMinSpacing)
          emit();
        else
          pending = true;
        break;
      case DebounceIo::Wait::Timeout:
        if (io.stop_signalled()) return;
        if (pending && io.now() - last_emit >= kMinSpacing) emit();
        break;
      case DebounceIo::Wait::Closed: return;
    }
  }
}

void repo_watch_debounce_loop(SignalReceiver changes, std::shared_ptr<std::atomic<unsigned>> kinds,
                              RepoChangeSink on_change, SignalReceiver stop) {
  ChannelDebounceIo io(changes, stop, on_change, kinds.get());
  run_debounce(io);
}

void RepoWatcher::Skipped::refresh() {
  if (!list) return;
  std::vector<fs::path> fresh = folders.set_tracked(list());
  report_caps();
  std::lock_guard<std::mutex> lock(mu);
  if (!work_tree) return;
  for (const auto& folder : fresh) work_tree->watch_again(root / folder);
}

void RepoWatcher::Skipped::report_caps() {
  std::vector<std::string> notes = folders.cap_notes();
  std::lock_guard<std::mutex> lock(mu);
  // Said once for as long as the same trees are cut short.
  if (notes == reported) return;
  for (const auto& note : notes)
    if (std::find(reported.begin(), reported.end(), note) == reported.end())
      std::fprintf(stderr, "Watching %s: %s\n", root.c_str(), note.c_str());
  reported = std::move(notes);
}

RepoWatcher::RepoWatcher(SignalSender stop, std::thread debounce, std::shared_ptr<Skipped> skipped)
    : stop_(std::move(stop)), debounce_(std::move(debounce)), skipped_(std::move(skipped)) {}

RepoWatcher::~RepoWatcher() {
  // The debounce thread no longer reaches the work tree's watcher.
  {
    std::lock_guard<std::mutex> lock(skipped_->mu);
    skipped_->work_tree = nullptr;
  }
  // Releasing the watchers releases the callbacks' senders; with every
  // sender gone the debounce thread takes what is queued and ends.
  watchers_.clear();
  stop_.send();
  stop_.reset();
  if (debounce_.joinable()) debounce_.join();
}

std::shared_ptr<RepoWatcher> RepoWatcher::start(const RepoDirs& dirs, RepoChangeSink on_change,
                                                TrackedSkippedLister tracked, IgnoredChecker ignored) {
  // Named variables, not a structured binding: the watchers' lambdas below
  // capture the sender, which clang 14 does not allow of a binding.
  std::pair<SignalSender, SignalReceiver> change_channel = make_signal_channel();
  SignalSender change_tx = std::move(change_channel.first);
  SignalReceiver change_rx = std::move(change_channel.second);
  auto [stop_tx, stop_rx] = make_signal_channel();
  auto kinds = std::make_shared<std::atomic<unsigned>>(0);
  auto skipped = std::make_shared<Skipped>();
  skipped->list = std::move(tracked);
  skipped->root = dirs.root;
  if (skipped->list) {
    (void)skipped->folders.set_tracked(skipped->list());
    skipped->report_caps();
  }
  auto files = std::make_shared<ChangedFiles>();
  auto ignored_reports = std::make_shared<std::atomic<size_t>>(0);
  // The paths Git was last found to ignore, and since when: a loop writing
  // the same scratch file asks Git once. Every report that goes out forgets
  // them (it may carry a new .gitignore or a file tracked since), and so
  // does time, for the rules the watch does not see (info/exclude, the
  // user's global excludes file).
  struct KnownIgnored {
    std::set<std::string> paths;
    std::chrono::steady_clock::time_point since;
  };
  RepoChangeSink sink = [skipped, files, ignored_reports, ignored = std::move(ignored), known = KnownIgnored{},
                         on_change = std::move(on_change)](unsigned changed) mutable {
    ChangedFiles::Taken written = files->take();
    // Only files Git ignores changed (a build's scratch files, a cache):
    // nothing the page shows moved, and the page's reads are not started.
    if (changed == repo_change::kFiles && ignored && written.complete && !written.paths.empty()) {
      auto now = std::chrono::steady_clock::now();
      if (now - known.since > repo_watch::kKnownIgnoredLife || known.paths.size() > repo_watch::kMaxChangedFiles) {
        known.paths.clear();
        known.since = now;
      }
      std::vector<std::string> asked;
      for (auto& path : written.paths)
        if (known.paths.count(path) == 0) asked.push_back(std::move(path));
      if (asked.empty() || ignored(asked)) {
        known.paths.insert(asked.begin(), asked.end());
        ++*ignored_reports;
        return;
      }
    }
    known.paths.clear();
    // A change of the index may track files in a skipped folder (or stop
    // tracking them): they are listed again before the report goes out.
    if (changed & repo_change::kIndex) skipped->refresh();
    if (on_change) on_change(changed);
  };
  std::thread debounce(
      [changes = std::move(change_rx), stop = std::move(stop_rx), kinds, sink = std::move(sink)]() mutable {
        repo_watch_debounce_loop(std::move(changes), kinds, std::move(sink), std::move(stop));
      });
  std::shared_ptr<RepoWatcher> watch(new RepoWatcher(std::move(stop_tx), std::move(debounce), skipped));
  watch->ignored_reports_ = ignored_reports;

  // Each folder gets its own watcher; their reports meet in the one channel.
  auto add = [&](const fs::path& folder, platform::RecursiveWatcher::Prune prune) {
    auto watcher = platform::RecursiveWatcher::create([changes = change_tx, dirs, kinds, counter = watch->signals_,
                                                       skipped, files](const platform::WatchReport& report) {
      on_repo_watch_event(changes, dirs, report, *kinds, counter.get(), &skipped->folders, files.get());
    });
    if (!watcher.ok() || !(*watcher)->watch_recursive(folder, std::move(prune)).ok()) return false;
    watch->watchers_.push_back(std::move(*watcher));
    return true;
  };
  // The skipped folders are passed over, but for those holding tracked files.
  bool watched = add(dirs.root, [skipped](const fs::path& relative) {
    return is_ignored_repo_path(fs::path(), relative) && !skipped->folders.keeps(relative);
  });
  if (!watched) {
    watch->watchers_.clear();
    change_tx.reset();
    return nullptr;  // `watch` ends its thread as it goes
  }
  {
    std::lock_guard<std::mutex> lock(skipped->mu);
    skipped->work_tree = watch->watchers_.front().get();
  }
  if (!dirs.git_dir.empty()) (void)add(dirs.git_dir, is_pruned_git_folder);
  if (!dirs.common_dir.empty() && dirs.common_dir != dirs.git_dir) (void)add(dirs.common_dir, is_pruned_git_folder);
  return watch;  // the command's own sender goes with `change_tx`
}

void RepoWatcher::signal_stop() const { stop_.send(); }

bool RepoWatcher::wait_until_registered(std::chrono::milliseconds timeout) const {
  for (const auto& w : watchers_)
    if (!w->wait_until_registered(timeout)) return false;
  return true;
}

size_t RepoWatcher::watch_count() const {
  size_t count = 0;
  for (const auto& w : watchers_) count += w->watch_count();
  return count;
}

}  // namespace dravelo
