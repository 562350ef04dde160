// The inotify watcher and the app_watch_repo command on real folders. Every
// wait here waits for a report or an event to arrive; the time limits only
// bound a failing test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "repo_watcher/repo_watcher.hpp"
#include "support/git_repo.hpp"
#include "support/invoke.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::RecursiveWatcher;
using platform::WatchReport;
using testing::GitRepo;
using testing::Host;
using testing::TempDir;
using testing::write_text;

constexpr auto kLimit = 20s;

// Collects the reports of a watcher.
class Reports {
 public:
  RecursiveWatcher::Callback callback() {
    return [this](const WatchReport& r) {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(r);
      cv_.notify_all();
    };
  }
  // Waits for a report of `kind` naming `path`.
  bool wait_for(WatchReport::Kind kind, const fs::path& path) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kLimit, [&] { return find(kind, path); });
  }
  bool any_under(const fs::path& dir) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& r : reports_)
      for (const auto& p : r.paths) {
        auto rel = p.lexically_relative(dir);
        if (!rel.empty() && *rel.begin() != "..") return true;
      }
    return false;
  }

 private:
  bool find(WatchReport::Kind kind, const fs::path& path) const {
    for (const auto& r : reports_)
      if (r.kind == kind && !r.error)
        for (const auto& p : r.paths)
          if (p == path) return true;
    return false;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<WatchReport> reports_;
};

std::unique_ptr<RecursiveWatcher> start_watcher(Reports& reports, const fs::path& root,
                                                RecursiveWatcher::Prune prune = {}) {
  auto w = RecursiveWatcher::create(reports.callback());
  EXPECT_TRUE(w.ok());
  auto st = (*w)->watch_recursive(root, std::move(prune));
  EXPECT_TRUE(st.ok()) << st.error();
  EXPECT_TRUE((*w)->wait_until_registered(kLimit));
  return std::move(*w);
}

TEST(FileWatcher, ReportsChangesInNestedAndNewFolders) {
  TempDir dir;
  fs::create_directories(dir / "a/b");
  Reports reports;
  auto w = start_watcher(reports, dir.path());
  EXPECT_EQ(w->watch_count(), 3u);

  write_text(dir / "a/b/file.txt", "one");
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "a/b/file.txt"));
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Modify, dir / "a/b/file.txt"));

  // A folder made after the watch began is watched as soon as it is seen.
  fs::create_directory(dir / "new");
  ASSERT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "new"));
  write_text(dir / "new/inner.txt", "x");
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "new/inner.txt"));

  // A whole tree made at once: its deepest folder is watched too.
  fs::create_directories(dir / "deep/er/est");
  ASSERT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "deep"));
  fs::rename(dir / "new/inner.txt", dir / "deep/er/est/moved.txt");
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Modify, dir / "new/inner.txt"));
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "deep/er/est/moved.txt"));

  fs::remove(dir / "deep/er/est/moved.txt");
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Remove, dir / "deep/er/est/moved.txt"));

  // A folder moved within the tree keeps being watched under its new name.
  fs::rename(dir / "a", dir / "renamed");
  ASSERT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "renamed"));
  write_text(dir / "renamed/b/after.txt", "x");
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "renamed/b/after.txt"));
}

TEST(FileWatcher, PrunedFoldersAreNotWatched) {
  TempDir dir;
  fs::create_directories(dir / "node_modules/pkg");
  fs::create_directories(dir / "src");
  Reports reports;
  auto w = start_watcher(reports, dir.path(), [](const fs::path& rel) { return rel.filename() == "node_modules"; });
  EXPECT_EQ(w->watch_count(), 2u);
  write_text(dir / "node_modules/pkg/index.js", "x");
  // Reports arrive in order: once the later one is in, the earlier write
  // would have been reported.
  write_text(dir / "src/later.txt", "x");
  ASSERT_TRUE(reports.wait_for(WatchReport::Kind::Create, dir / "src/later.txt"));
  EXPECT_FALSE(reports.any_under(dir / "node_modules"));
}

TEST(FileWatcher, SingleFileAndMissingPath) {
  TempDir dir;
  write_text(dir / "only.txt", "a");
  Reports reports;
  auto w = start_watcher(reports, dir / "only.txt");
  write_text(dir / "only.txt", "b");
  EXPECT_TRUE(reports.wait_for(WatchReport::Kind::Modify, dir / "only.txt"));

  auto other = RecursiveWatcher::create([](const WatchReport&) {});
  ASSERT_TRUE(other.ok());
  auto st = (*other)->watch_recursive(dir / "missing");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
}

TEST(FileWatcher, DiscardingReleasesTheCallback) {
  TempDir dir;
  auto token = std::make_shared<int>(0);
  auto w = RecursiveWatcher::create([token](const WatchReport&) {});
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->watch_recursive(dir.path()).ok());
  EXPECT_EQ(token.use_count(), 2);
  w->reset();
  EXPECT_EQ(token.use_count(), 1);
}

// ---- the command ----

// Waits for "repo-changed" events of a host and records when they came.
class ChangedEvents {
 public:
  explicit ChangedEvents(RecordingApp& app) {
    app.on_event([this](const RecordingApp::Event& e) {
      if (e.name != "repo-changed") return;
      std::lock_guard<std::mutex> lock(mu_);
      times_.push_back(std::chrono::steady_clock::now());
      payloads_.push_back(e.payload);
      cv_.notify_all();
    });
  }
  bool wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kLimit, [&] { return times_.size() >= count; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_.size();
  }
  // Waits for an event from the `from`th on that names `field` as changed
  // (a work-tree write made by the same Git command may come first).
  bool wait_for_field(size_t from, const std::string& field) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kLimit, [&] {
      for (size_t i = from; i < payloads_.size(); ++i)
        if (json::parse(payloads_[i]).value(field, false)) return true;
      return false;
    });
  }
  // Shortest time between two events.
  std::chrono::milliseconds min_spacing() {
    std::lock_guard<std::mutex> lock(mu_);
    auto best = std::chrono::milliseconds::max();
    for (size_t i = 1; i < times_.size(); ++i)
      best = std::min(best, std::chrono::duration_cast<std::chrono::milliseconds>(times_[i] - times_[i - 1]));
    return best;
  }
  std::vector<std::string> payloads() {
    std::lock_guard<std::mutex> lock(mu_);
    return payloads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::vector<std::string> payloads_;
};

// Ends the host's watch before the host (and its event sink) goes away.
struct WatchGuard {
  Host& host;
  ~WatchGuard() { host.invoke("app_watch_repo", {{"path", nullptr}}); }
};

std::shared_ptr<RepoWatcher> active_watch(Host& host) {
  std::lock_guard<std::mutex> lock(host.state().repo_watcher.mu);
  return host.state().repo_watcher.active;
}

std::shared_ptr<RepoWatcher> watch(Host& host, const fs::path& path) {
  auto a = host.invoke("app_watch_repo", {{"path", path.string()}});
  EXPECT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, json(nullptr));
  auto w = active_watch(host);
  EXPECT_TRUE(w);
  if (w) {
    EXPECT_TRUE(w->wait_until_registered(kLimit));
  }
  return w;
}

TEST(WatchRepo, EditingAFileRaisesRepoChanged) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  repo.write("src/a.txt", "one");
  repo.commit_all("first");
  auto w = watch(host, repo.path());

  repo.write("src/a.txt", "two");
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.payloads().at(0), R"({"files":true,"index":false,"operation":false,"refs":false})");

  // A burst of changes: events keep their spacing however many come.
  for (int i = 0; i < 200; ++i) repo.write("src/burst-" + std::to_string(i % 20) + ".txt", std::to_string(i));
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_GE(events.min_spacing(), repo_watch::kMinSpacing);
}

TEST(WatchRepo, GitInternalsAndDependencyFoldersRaiseNothing) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  repo.write("a.txt", "one");
  repo.commit_all("first");
  repo.write("node_modules/pkg/index.js", "x");
  auto w = watch(host, repo.path());
  ASSERT_TRUE(w);

  repo.write("node_modules/pkg/index.js", "y");
  repo.write("node_modules/new.js", "y");
  fs::create_directory(repo.path() / "dist");  // reported, but ignored by name
  repo.write("dist/bundle.js", "y");
  repo.git({"hash-object", "-w", "a.txt"});  // writes under .git/objects
  repo.write(".git/objects/loose", "y");
  EXPECT_EQ(w->change_signals(), 0u);

  // One report that counts, made last: reports come in order, so when it
  // has been signalled every earlier one has been looked at.
  fs::create_directory(repo.path() / "marker");
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(w->change_signals(), 1u);
}

// A build rewrites a tracked file in dist/, whose folder the watch skips by
// name: it is reported as any other file, while the untracked trees under
// skipped names stay unwatched. A file tracked later in such a folder (from
// a terminal) gets its folder watched after the index changes.
TEST(WatchRepo, TrackedFilesInSkippedFoldersRaiseRepoChanged) {
  // Whatever the user's environment says of pathspecs.
  testing::ScopedEnv literal("GIT_LITERAL_PATHSPECS", "1");
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  repo.write("a.txt", "one");
  repo.write("dist/app.js", "built");
  repo.write("pkg/node_modules/lib/index.js", "vendored");
  repo.commit_all("first");
  repo.write("node_modules/dep/x.js", "x");
  repo.write("dist/chunks/c.js", "c");
  repo.write("target/out.txt", "out");
  auto w = watch(host, repo.path());
  ASSERT_TRUE(w);

  repo.write("node_modules/dep/x.js", "y");
  repo.write("dist/chunks/c.js", "y");
  repo.write("target/out.txt", "y");
  fs::create_directory(repo.path() / "marker");
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(w->change_signals(), 1u);

  repo.write("dist/app.js", "rebuilt");
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_EQ(events.payloads().at(1), R"({"files":true,"index":false,"operation":false,"refs":false})");
  repo.write("pkg/node_modules/lib/index.js", "patched");
  ASSERT_TRUE(events.wait_for(3));

  size_t folders = w->watch_count();
  size_t seen = events.count();
  repo.git({"add", "target/out.txt"});
  ASSERT_TRUE(events.wait_for_field(seen, "index"));
  // The listing runs before the event goes out, and queues the folder.
  ASSERT_TRUE(w->wait_until_registered(kLimit));
  EXPECT_EQ(w->watch_count(), folders + 1);
}

// A dependency folder committed whole, with more folders than the watch
// follows in skipped trees: the build folders beside it are still followed,
// and the log says which tree was cut short.
TEST(WatchRepo, ACommittedDependencyFolderDoesNotTurnOffBuildFolders) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  for (int i = 0; i < 300; ++i) repo.write("node_modules/p" + std::to_string(100 + i) + "/index.js", "x");
  repo.write("target/out.txt", "out");
  repo.write("packages/web/dist/app.js", "built");
  repo.commit_all("first");
  ::testing::internal::CaptureStderr();
  auto w = watch(host, repo.path());
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(w);
  EXPECT_NE(log.find("Watching " + repo.str() + ": node_modules: changes are followed in 254 of its 300 folders"),
            std::string::npos)
      << log;

  repo.write("target/out.txt", "rebuilt");
  ASSERT_TRUE(events.wait_for(1));
  size_t seen = events.count();
  repo.write("packages/web/dist/app.js", "rebuilt");
  EXPECT_TRUE(events.wait_for(seen + 1));
}

// Waits until `done` holds, looking every few milliseconds; false when it
// still does not after kLimit.
bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Files Git ignores, written beside the window by a build or an editor,
// start none of the page's reads; a tracked file matching the same
// patterns still counts, as does any other file changed with them.
TEST(WatchRepo, ChangesOnlyToIgnoredFilesRaiseNothing) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  repo.write(".gitignore", "*.tmp\n.cache/\nlogs/*.log\n");
  repo.write("a.txt", "one");
  repo.write("kept.tmp", "tracked");
  repo.git({"add", "-f", "kept.tmp"});
  repo.commit_all("first");
  repo.write("logs/old.log", "old");
  auto w = watch(host, repo.path());
  ASSERT_TRUE(w);

  repo.write("scratch.tmp", "1");
  repo.write(".cache/deep/entry", "1");
  repo.write("logs/run.log", "1");
  fs::remove(repo.path() / "logs/old.log");
  // Each report holding them was looked at and left out.
  ASSERT_TRUE(eventually([&] { return w->ignored_reports() >= 1; }));
  EXPECT_EQ(events.count(), 0u);
  size_t left_out = w->ignored_reports();
  repo.write("scratch.tmp", "2");
  ASSERT_TRUE(eventually([&] { return w->ignored_reports() > left_out; }));
  EXPECT_EQ(events.count(), 0u);

  repo.write("kept.tmp", "changed");
  ASSERT_TRUE(events.wait_for(1));
  repo.write("scratch.tmp", "3");
  repo.write("notes.txt", "new");
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_EQ(events.payloads().at(1), R"({"files":true,"index":false,"operation":false,"refs":false})");

  // Once .gitignore no longer ignores it, the same file counts again.
  repo.write(".gitignore", ".cache/\n");
  ASSERT_TRUE(events.wait_for(3));
  repo.write("scratch.tmp", "4");
  ASSERT_TRUE(events.wait_for(4));
}

// Git run outside the program, as in a terminal beside the window: each
// command that changes only the Git folder raises an event naming what it
// changed. Every case starts a fresh watch, so its event comes at once.
TEST(WatchRepo, GitRunOutsideRaisesRepoChanged) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.git({"branch", "loose"});
  repo.git({"branch", "packed"});
  repo.git({"pack-refs", "--all"});
  repo.git({"branch", "conflicting"});
  repo.git({"switch", "-q", "conflicting"});
  repo.write("a.txt", "theirs\n");
  repo.commit_all("theirs");
  repo.git({"switch", "-q", "main"});
  repo.write("a.txt", "ours\n");
  repo.commit_all("ours");

  struct Case {
    const char* name;
    std::function<void()> act;
    const char* field;
  };
  std::vector<Case> cases = {
      {"git add",
       [&] {
         repo.write("a.txt", "two\n");
         repo.git({"add", "a.txt"});
       },
       "index"},
      {"git commit",
       [&] {
         repo.git({"commit", "-q", "-m", "second"});
       },
       "refs"},
      {"git reset --soft",
       [&] {
         repo.git({"reset", "-q", "--soft", "HEAD~1"});
       },
       "refs"},
      {"git reset (unstage)",
       [&] {
         repo.git({"reset", "-q"});
       },
       "index"},
      {"branch -d of a loose branch",
       [&] {
         repo.git({"branch", "-q", "-d", "loose"});
       },
       "refs"},
      {"branch -D of a packed branch",
       [&] {
         repo.git({"branch", "-q", "-D", "packed"});
       },
       "refs"},
      {"tag",
       [&] {
         repo.git({"tag", "v1"});
       },
       "refs"},
      {"stash",
       [&] {
         repo.git({"stash", "-q"});
       },
       "refs"},
      {"second stash",
       [&] {
         repo.write("a.txt", "three\n");
         repo.git({"stash", "-q"});
       },
       "refs"},
      // Dropping an older entry rewrites only the stash's reflog.
      {"stash drop stash@{1}",
       [&] {
         repo.git({"stash", "drop", "-q", "stash@{1}"});
       },
       "refs"},
      {"merge stopped by a conflict",
       [&] {
         EXPECT_THROW(repo.git({"merge", "-q", "conflicting"}), std::runtime_error);
       },
       "operation"},
      {"merge aborted",
       [&] {
         repo.git({"merge", "--abort"});
       },
       "operation"},
  };
  for (const auto& c : cases) {
    auto w = watch(host, repo.path());
    ASSERT_TRUE(w);
    size_t before = events.count();
    c.act();
    EXPECT_TRUE(events.wait_for_field(before, c.field)) << c.name;
  }
}

// The program's own Git runs: the reads made for each event (none may
// rewrite the index, or each event would bring the next), the lock files
// Git makes and removes, and the commit's own index copy raise nothing.
TEST(WatchRepo, OwnStatusReadsAndLockChurnRaiseNothing) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("b.txt", "two\n");
  repo.commit_all("first");
  // Tracked files whose stat data is stale: a plain status or diff would
  // refresh the index and write it.
  for (const char* name : {"a.txt", "b.txt"})
    fs::last_write_time(repo.path() / name, fs::file_time_type::clock::now() - 1h);
  auto w = watch(host, repo.path());
  ASSERT_TRUE(w);

  // What the page reads on each event, twice over.
  json path{{"path", repo.str()}};
  std::vector<std::pair<std::string, json>> reads = {
      {"git_status", path},
      {"git_diff", {{"path", repo.str()}, {"file", "a.txt"}, {"kind", "unstaged"}}},
      {"git_branch_list", path},
      {"git_stash_list", path},
      {"git_tag_list", path},
      {"git_remote_ahead", path},
      {"git_log", {{"path", repo.str()}, {"limit", 80}, {"walk", ""}}},
  };
  for (int i = 0; i < 2; ++i)
    for (const auto& [command, args] : reads) {
      auto a = host.invoke(command, args);
      ASSERT_TRUE(a.ok) << command << ": " << a.error;
    }
  for (int i = 0; i < 20; ++i) {
    write_text(repo.path() / ".git/index.lock", "x");
    fs::remove(repo.path() / ".git/index.lock");
    write_text(repo.path() / ".git/dravelo-commit-index", "x");
    fs::rename(repo.path() / ".git/dravelo-commit-index", repo.path() / ".git/dravelo-commit-index.lock");
    fs::remove(repo.path() / ".git/dravelo-commit-index.lock");
  }
  EXPECT_EQ(w->change_signals(), 0u);

  // The last report, in the same Git folder and made as Git makes a ref (one
  // rename): once it is signalled every earlier report there has been
  // looked at.
  write_text(repo.path() / ".git/marker", repo.git({"rev-parse", "HEAD"}));
  fs::rename(repo.path() / ".git/marker", repo.path() / ".git/refs/heads/marker");
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(w->change_signals(), 1u);
  EXPECT_EQ(events.payloads().at(0), R"({"files":false,"index":false,"operation":false,"refs":true})");
}

// A linked worktree: its own HEAD and index lie in its own Git folder, its
// branches in the folder it shares with the main work tree.
TEST(WatchRepo, LinkedWorktreeSeesItsOwnStateAndSharedRefs) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  TempDir dir;
  fs::path linked = dir / "linked";
  repo.git({"worktree", "add", "-q", "-b", "side", linked.string()});
  RepoDirs dirs = find_repo_dirs(linked);
  EXPECT_EQ(fs::canonical(dirs.common_dir), fs::canonical(repo.path() / ".git"));
  EXPECT_EQ(fs::canonical(dirs.git_dir), fs::canonical(repo.path() / ".git/worktrees/linked"));

  struct Case {
    const char* name;
    std::function<void()> act;
    const char* field;
  };
  std::vector<Case> cases = {
      {"git add in the linked worktree",
       [&] {
         write_text(linked / "b.txt", "b");
         testing::git(linked, {"add", "b.txt"});
       },
       "index"},
      {"a branch made from the main work tree",
       [&] {
         repo.git({"branch", "other"});
       },
       "refs"},
  };
  for (const auto& c : cases) {
    auto w = watch(host, linked);
    ASSERT_TRUE(w);
    size_t before = events.count();
    c.act();
    EXPECT_TRUE(events.wait_for_field(before, c.field)) << c.name;
  }
}

TEST(WatchRepo, RepositoryInsideAFolderNamedDistIsWatched) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  TempDir dir;
  fs::path repo = dir / "dist" / "target" / "repo";
  fs::create_directories(repo / "src");
  auto w = watch(host, repo);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->watch_count(), 2u);
  write_text(repo / "src/main.cpp", "int main() {}");
  EXPECT_TRUE(events.wait_for(1));
}

TEST(WatchRepo, SwitchingRepositoriesEndsTheOldWatch) {
  Host host;
  ChangedEvents events(host.app());
  WatchGuard guard{host};
  GitRepo first;
  GitRepo second;
  std::weak_ptr<RepoWatcher> old = watch(host, first.path());
  auto current = watch(host, second.path());
  EXPECT_TRUE(old.expired());  // its watcher and debounce thread are gone

  second.write("b.txt", "x");
  EXPECT_TRUE(events.wait_for(1));
}

TEST(WatchRepo, RefusedOrMissingPathsLeaveNoWatch) {
  Host host;
  WatchGuard guard{host};
  GitRepo repo;
  TempDir dir;

  struct Case {
    json path;
    bool ok;
    std::string error;
  };
  std::vector<Case> cases = {
      {nullptr, true, ""},
      {(dir / "missing").string(), true, ""},
      {repo.str() + "/../x", false, "Path must not contain .. segments"},
      {"/proc", false, "Path is in a blocked system directory"},
  };
  for (const auto& c : cases) {
    std::weak_ptr<RepoWatcher> before = watch(host, repo.path());
    json args = c.path.is_null() ? json::object() : json{{"path", c.path}};
    auto a = host.invoke("app_watch_repo", args);
    EXPECT_EQ(a.ok, c.ok) << c.path;
    EXPECT_EQ(a.error, c.error) << c.path;
    EXPECT_FALSE(active_watch(host)) << c.path;
    EXPECT_TRUE(before.expired()) << c.path;
  }
  EXPECT_EQ(host.invoke("app_watch_repo", {{"path", 5}}).error,
            "invalid args `path` for command `app_watch_repo`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace dravelo
