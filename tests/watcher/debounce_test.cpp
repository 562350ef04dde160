// The debounce loop and the report filter, without real time or a real
// file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "commands/app/app_commands.hpp"
#include "repo_watcher/repo_watcher.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using Kind = platform::WatchReport::Kind;

// A scripted world: change signals at given instants (milliseconds after
// the thread started), an optional stop signal and channel close, and a
// clock that only moves when the loop waits.
class ScriptedIo : public DebounceIo {
 public:
  std::deque<long> changes;
  std::optional<long> stop_at;
  std::optional<long> close_at;
  std::vector<long> emitted;

  Clock::time_point now() override { return Clock::time_point(std::chrono::milliseconds(now_ + 100000)); }
  Wait wait_change(std::chrono::milliseconds limit) override {
    if (now_ > 120000) return Wait::Closed;  // a runaway loop ends the test
    long deadline = now_ + limit.count();
    if (!changes.empty() && changes.front() <= deadline) {
      now_ = std::max(now_, changes.front());
      changes.pop_front();
      return Wait::Change;
    }
    if (close_at && *close_at <= deadline) {
      now_ = std::max(now_, *close_at);
      return Wait::Closed;
    }
    now_ = deadline;
    return Wait::Timeout;
  }
  bool stop_signalled() override {
    if (!stop_at || now_ < *stop_at) return false;
    stop_at.reset();
    return true;
  }
  void emit() override { emitted.push_back(now_); }
  long now_ms() const { return now_; }

 private:
  long now_ = 0;
};

TEST(Debounce, Timing) {
  struct Case {
    const char* name;
    std::deque<long> changes;
    std::vector<long> emitted;
  };
  std::vector<Case> cases = {
      // The start offset: a change right after the start waits until 0.5 s
      // after the start, and goes out at the next tick.
      {"change at 0.2 s", {200}, {600}},
      {"change at 0.5 s", {500}, {500}},
      // Quiet, then a change at once; a second one 0.3 s later at the first
      // tick at least 1.5 s after the first report.
      {"after quiet", {2000, 2300}, {2000, 3500}},
      // A burst folds into one report, plus one for the changes after it.
      {"burst", {2000, 2001, 2002, 2003, 2010, 2100}, {2000, 3700}},
      // A change that arrives once 1.5 s have passed is reported at once.
      {"late second change", {2000, 2200, 3600}, {2000, 3600}},
  };
  for (auto& c : cases) {
    ScriptedIo io;
    io.changes = c.changes;
    io.close_at = 10000;
    run_debounce(io);
    EXPECT_EQ(io.emitted, c.emitted) << c.name;
  }
}

TEST(Debounce, SteadyStreamGivesOneReportPerSpacing) {
  ScriptedIo io;
  for (long t = 2000; t < 8000; t += 100) io.changes.push_back(t);
  io.close_at = 8000;
  run_debounce(io);
  ASSERT_GE(io.emitted.size(), 4u);
  for (size_t i = 1; i < io.emitted.size(); ++i) EXPECT_GE(io.emitted[i] - io.emitted[i - 1], 1500);
}

TEST(Debounce, StopAtAQuietTickEndsAndDropsThePendingChange) {
  ScriptedIo io;
  io.changes = {2000, 2300};
  io.stop_at = 2400;
  run_debounce(io);
  EXPECT_EQ(io.emitted, std::vector<long>{2000});
  EXPECT_EQ(io.now_ms(), 2700);  // the first quiet tick after the stop
}

TEST(Debounce, StopIsOnlySeenWithoutChanges) {
  ScriptedIo io;
  // Changes every 100 ms keep the loop busy past the stop; the closing of
  // the channel ends it, and what is pending then is lost.
  for (long t = 2000; t <= 5000; t += 100) io.changes.push_back(t);
  io.stop_at = 2050;
  io.close_at = 5050;
  run_debounce(io);
  EXPECT_EQ(io.emitted, (std::vector<long>{2000, 3500, 5000}));
  EXPECT_LE(io.now_ms(), 5050);
}

TEST(Debounce, EndsWhenEverySenderIsGone) {
  auto [tx, rx] = make_signal_channel();
  auto [stop_tx, stop_rx] = make_signal_channel();
  RecordingApp app;
  tx.send();
  tx.reset();
  // The queued change comes within the start offset, so it is pending when
  // the loop finds the channel closed: the loop ends and nothing is sent.
  repo_watch_debounce_loop(
      std::move(rx), nullptr, [&app](unsigned kinds) { (void)emit_repo_changed(app, kinds); }, std::move(stop_rx));
  EXPECT_TRUE(app.events().empty());
}

TEST(Debounce, EventNamesWhatChanged) {
  RecordingApp app;
  ASSERT_TRUE(emit_repo_changed(app, repo_change::kFiles | repo_change::kRefs).ok());
  ASSERT_TRUE(emit_repo_changed(app, repo_change::kAll).ok());
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "repo-changed");
  EXPECT_EQ(events[0].payload, R"({"files":true,"index":false,"operation":false,"refs":true})");
  EXPECT_EQ(events[1].payload, R"({"files":true,"index":true,"operation":true,"refs":true})");
}

TEST(SignalChannel, SendAfterTheReceiverIsGoneFails) {
  auto [tx, rx] = make_signal_channel();
  EXPECT_TRUE(tx.send());
  { SignalReceiver gone = std::move(rx); }
  EXPECT_FALSE(tx.send());
}

TEST(RepoWatchFilter, IgnoredPaths) {
  struct Case {
    const char* root;
    const char* path;
    bool ignored;
  };
  std::vector<Case> cases = {
      {"/r", "/r/.git/index", true},
      {"/r", "/r/src/.GIT/x", true},
      {"/r", "/r/Node_Modules/a", true},
      {"/r", "/r/target/debug/x", true},
      {"/r", "/r/.next/cache", true},
      {"/r", "/r/web/dist/app.js", true},
      {"/r", "/r/node_modules2/a", false},
      {"/r", "/r/x.git", false},
      {"/r", "/r/dist.txt", false},
      {"/r", "/r/src/main.cpp", false},
      {"/r", "/r", false},
      // Folders that hold the repository do not count.
      {"/work/dist/repo", "/work/dist/repo/src/a.txt", false},
      {"/work/target/repo", "/work/target/repo/target/a", true},
      {"/work/dist/repo/", "/work/dist/repo/a", false},
      {"/r/", "/r/.git/HEAD", true},
      // Outside the root every component counts.
      {"/r", "/elsewhere/dist/a", true},
      {"/r", "/rr/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ignored_repo_path(c.root, c.path), c.ignored) << c.root << " " << c.path;
}

// Inside the skipped folders only those holding tracked files are looked
// into, and their entries count; the folders on the way down are kept so
// that the watch reaches them.
TEST(RepoWatchFilter, SkippedFoldersHoldingTrackedFiles) {
  SkippedFolders skipped;
  std::vector<fs::path> fresh =
      skipped.set_tracked({"dist/app.js", "pkg/node_modules/lib/index.js", "src/a.c", "target"});
  // Each newly kept tree once, from its top; "target" is a file at the top.
  EXPECT_EQ(fresh, (std::vector<fs::path>{"dist", "pkg/node_modules"}));
  RepoDirs dirs{"/r", "/r/.git", "/r/.git"};
  struct Case {
    const char* path;
    unsigned touched;
  };
  const Case cases[] = {
      {"/r/dist/app.js", repo_change::kFiles},
      {"/r/dist/new-chunk.js", repo_change::kFiles},  // beside a tracked file: listed by the status
      {"/r/dist/chunks/c.js", 0},                     // a folder with no tracked file
      {"/r/pkg/node_modules/lib/index.js", repo_change::kFiles},
      {"/r/pkg/node_modules/other.js", 0},
      {"/r/node_modules/dep/x.js", 0},
      {"/r/target", repo_change::kFiles},
      {"/r/src/a.c", repo_change::kFiles},
  };
  for (const auto& c : cases) EXPECT_EQ(repo_change_of(dirs, c.path, &skipped), c.touched) << c.path;
  EXPECT_EQ(repo_change_of(dirs, "/r/dist/app.js"), 0u);  // without them, as before
  EXPECT_TRUE(skipped.keeps("pkg/node_modules"));
  EXPECT_FALSE(skipped.keeps("node_modules"));

  // Listed again after a change of the index: only what is new comes back.
  fresh = skipped.set_tracked({"dist/app.js", "pkg/node_modules/lib/index.js", "web/.next/x/y.json"});
  EXPECT_EQ(fresh, (std::vector<fs::path>{"web/.next"}));
  EXPECT_EQ(repo_change_of(dirs, "/r/web/.next/x/y.json", &skipped), repo_change::kFiles);
  fresh = skipped.set_tracked({});
  EXPECT_TRUE(fresh.empty());
  EXPECT_EQ(repo_change_of(dirs, "/r/dist/app.js", &skipped), 0u);

  // A dependency folder committed whole is not watched whole.
  std::vector<std::string> many;
  for (size_t i = 0; i < repo_watch::kMaxSkippedHolders + 50; ++i)
    many.push_back("node_modules/p" + std::to_string(1000 + i) + "/index.js");
  skipped.set_tracked(many);
  EXPECT_TRUE(skipped.holds("node_modules/p1000"));
  EXPECT_FALSE(skipped.holds("node_modules/p" + std::to_string(1000 + repo_watch::kMaxSkippedHolders)));
}

// The cap on folders looked into is shared among the skipped trees: a
// dependency folder committed whole does not crowd out a build folder.
TEST(RepoWatchFilter, TheCapIsSharedFairlyAmongSkippedTrees) {
  auto tree = [](const std::string& top, size_t folders) {
    std::vector<std::string> files;
    for (size_t i = 0; i < folders; ++i) files.push_back(top + "/p" + std::to_string(1000 + i) + "/index.js");
    return files;
  };
  auto joined = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  auto held = [](const SkippedFolders& skipped, const std::string& top, size_t folders) {
    size_t count = 0;
    for (size_t i = 0; i < folders; ++i) count += skipped.holds(top + "/p" + std::to_string(1000 + i));
    return count;
  };
  const size_t cap = repo_watch::kMaxSkippedHolders;
  SkippedFolders skipped;
  // Those needing less than an even share get all they need; the rest goes
  // to the large one, its first folders in name order.
  skipped.set_tracked(joined({tree("node_modules", 300),
                              tree("target", 2),
                              tree("packages/a/dist", 1),
                              tree("packages/b/dist", 100),
                              {"packages/b/dist/top.js"}}));
  EXPECT_EQ(held(skipped, "target", 2), 2u);
  EXPECT_EQ(held(skipped, "packages/a/dist", 1), 1u);
  EXPECT_EQ(held(skipped, "packages/b/dist", 100), 100u);
  EXPECT_TRUE(skipped.holds("packages/b/dist"));
  const size_t rest = cap - 2 - 1 - 101;
  EXPECT_EQ(held(skipped, "node_modules", 300), rest);
  EXPECT_TRUE(skipped.holds("node_modules/p1000"));
  EXPECT_FALSE(skipped.holds("node_modules/p" + std::to_string(1000 + rest)));
  EXPECT_EQ(skipped.cap_notes(),
            (std::vector<std::string>{"node_modules: changes are followed in " + std::to_string(rest) +
                                      " of its 300 folders holding tracked files (at most " + std::to_string(cap) +
                                      " such folders are followed, shared among 4 skipped folders)"}));

  // Equal trees split it evenly, to the last folder.
  skipped.set_tracked(joined({tree("a/dist", 300), tree("b/dist", 300), tree("c/target", 300)}));
  size_t a = held(skipped, "a/dist", 300), b = held(skipped, "b/dist", 300), c = held(skipped, "c/target", 300);
  EXPECT_EQ(a + b + c, cap);
  EXPECT_LE(std::max({a, b, c}) - std::min({a, b, c}), 1u);
  EXPECT_EQ(skipped.cap_notes().size(), 3u);

  // Under the cap nothing is cut and nothing is said.
  skipped.set_tracked(joined({tree("node_modules", 100), tree("target", 100)}));
  EXPECT_EQ(held(skipped, "node_modules", 100) + held(skipped, "target", 100), 200u);
  EXPECT_TRUE(skipped.cap_notes().empty());
}

TEST(RepoWatchFilter, WhatAChangeTouched) {
  using namespace repo_change;
  RepoDirs main{"/r", "/r/.git", "/r/.git"};
  // A linked worktree: its own Git folder inside the shared one.
  RepoDirs linked{"/w", "/r/.git/worktrees/w", "/r/.git"};
  struct Case {
    const RepoDirs& dirs;
    const char* path;
    unsigned kinds;
  };
  std::vector<Case> cases = {
      {main, "/r/src/a.txt", kFiles},
      {main, "/r/node_modules/x", 0},
      {main, "/r/.git/index", kIndex},
      {main, "/r/.git/index.lock", 0},
      {main, "/r/.git/dravelo-commit-index", 0},
      {main, "/r/.git/dravelo-commit-index.lock", 0},
      {main, "/r/.git/HEAD", kRefs},
      {main, "/r/.git/HEAD.lock", 0},
      {main, "/r/.git/packed-refs", kRefs},
      {main, "/r/.git/refs/heads/feature/x", kRefs},
      {main, "/r/.git/refs/heads/main.lock", 0},
      {main, "/r/.git/refs/stash", kRefs},
      {main, "/r/.git/logs/refs/stash", kRefs},
      {main, "/r/.git/logs/HEAD", 0},
      {main, "/r/.git/logs/refs/heads/main", 0},
      {main, "/r/.git/MERGE_HEAD", kOperation},
      {main, "/r/.git/rebase-merge", kOperation},
      {main, "/r/.git/rebase-apply/next", kOperation},
      {main, "/r/.git/CHERRY_PICK_HEAD", kOperation},
      {main, "/r/.git/REVERT_HEAD", kOperation},
      {main, "/r/.git/objects/ab/cdef", 0},
      {main, "/r/.git/FETCH_HEAD", 0},
      {main, "/r/.git/ORIG_HEAD", 0},
      {main, "/r/.git/config", 0},
      {main, "/r/.git", kAll},
      {linked, "/w/src/a.txt", kFiles},
      {linked, "/w/.git", 0},
      {linked, "/r/.git/worktrees/w/HEAD", kRefs},
      {linked, "/r/.git/worktrees/w/index", kIndex},
      {linked, "/r/.git/worktrees/w/MERGE_HEAD", kOperation},
      // The main work tree's own state, seen from the linked one: not ours.
      {linked, "/r/.git/HEAD", 0},
      {linked, "/r/.git/index", 0},
      {linked, "/r/.git/MERGE_HEAD", 0},
      {linked, "/r/.git/refs/heads/main", kRefs},
      {linked, "/r/.git/packed-refs", kRefs},
  };
  for (const auto& c : cases) EXPECT_EQ(repo_change_of(c.dirs, c.path), c.kinds) << c.dirs.root << " " << c.path;

  struct Prune {
    const char* rel;
    bool pruned;
  };
  for (const Prune& p : std::vector<Prune>{{"objects", true},
                                           {"objects/ab", true},
                                           {"hooks", true},
                                           {"worktrees", true},
                                           {"modules", true},
                                           {"logs", false},
                                           {"logs/refs", false},
                                           {"logs/refs/heads", true},
                                           {"logs/refs/remotes", true},
                                           {"refs", false},
                                           {"refs/heads/feature", false},
                                           {"rebase-merge", false}})
    EXPECT_EQ(is_pruned_git_folder(p.rel), p.pruned) << p.rel;
}

TEST(RepoWatchFilter, AtMostOneSignalPerReport) {
  auto [tx, rx] = make_signal_channel();
  auto signals = [&rx = rx] {
    int n = 0;
    while (rx.try_recv()) ++n;
    return n;
  };
  auto report = [](Kind kind, std::vector<fs::path> paths) {
    platform::WatchReport r;
    r.kind = kind;
    r.paths = std::move(paths);
    return r;
  };
  struct Case {
    const char* name;
    platform::WatchReport report;
    int signals;
  };
  platform::WatchReport failure;
  failure.error = "Input/output error (os error 5)";
  std::vector<Case> cases = {
      {"git index then a source file", report(Kind::Modify, {"/r/.git/index", "/r/src/a.txt"}), 1},
      {"two source files", report(Kind::Create, {"/r/a", "/r/b"}), 1},
      {"only ignored", report(Kind::Remove, {"/r/.git/index.lock", "/r/node_modules/x"}), 0},
      {"no paths", report(Kind::Modify, {}), 1},
      {"access", report(Kind::Access, {"/r/a"}), 0},
      {"other kind", report(Kind::Other, {"/r/a"}), 0},
      {"watcher failure", failure, 0},
  };
  for (const auto& c : cases) {
    std::atomic<unsigned> kinds{0};
    EXPECT_EQ(on_repo_watch_event(tx, RepoDirs{"/r", "/r/.git", "/r/.git"}, c.report, kinds), c.signals > 0) << c.name;
    EXPECT_EQ(signals(), c.signals) << c.name;
  }
}

// The work-tree files a report names are gathered for the question of
// whether Git ignores them all; a change that cannot be put down to its
// paths makes the gathering incomplete, so the report goes out.
TEST(RepoWatchFilter, ChangedFilesAreGatheredForTheIgnoreQuestion) {
  auto [tx, rx] = make_signal_channel();
  RepoDirs dirs{"/r", "/r/.git", "/r/.git"};
  auto gathered = [&](std::vector<std::vector<fs::path>> reports) {
    ChangedFiles files;
    std::atomic<unsigned> kinds{0};
    for (auto& paths : reports) {
      platform::WatchReport r;
      r.kind = Kind::Modify;
      r.paths = std::move(paths);
      on_repo_watch_event(tx, dirs, r, kinds, nullptr, nullptr, &files);
    }
    return files.take();
  };
  struct Case {
    const char* name;
    std::vector<std::vector<fs::path>> reports;
    std::vector<std::string> paths;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"files, each once", {{"/r/a.tmp", "/r/.cache/x"}, {"/r/a.tmp"}}, {".cache/x", "a.tmp"}, true},
      {"the Git folder and skipped trees are not files",
       {{"/r/.git/index", "/r/node_modules/x", "/r/src/b.o"}},
       {"src/b.o"},
       true},
      {"the work tree itself", {{"/r"}, {"/r/a.tmp"}}, {}, false},
  };
  for (const auto& c : cases) {
    ChangedFiles::Taken taken = gathered(c.reports);
    EXPECT_EQ(taken.paths, c.paths) << c.name;
    EXPECT_EQ(taken.complete, c.complete) << c.name;
  }
  // Past the most kept, the paths are dropped and the gathering incomplete;
  // a take starts afresh.
  ChangedFiles files;
  for (size_t i = 0; i <= repo_watch::kMaxChangedFiles; ++i) files.add("f" + std::to_string(i));
  ChangedFiles::Taken taken = files.take();
  EXPECT_FALSE(taken.complete);
  EXPECT_TRUE(taken.paths.empty());
  files.add("again.tmp");
  taken = files.take();
  EXPECT_TRUE(taken.complete);
  EXPECT_EQ(taken.paths, std::vector<std::string>{"again.tmp"});
  while (rx.try_recv()) {
  }
}

}  // namespace
}  // namespace dravelo
