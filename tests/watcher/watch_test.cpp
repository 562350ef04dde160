// The inotify watcher and the app_watch_repo command on real folders. Every
// wait here waits for a report or an event to arrive; the time limits only
// bound a failing test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "repo_watcher/repo_watcher.hpp"
#include "support/git_repo.hpp"
#include "support/invoke.hpp"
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
  EXPECT_EQ(events.payloads().at(0), "null");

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
  repo.write("node_modules/pkg/index.js", "x");
  repo.commit_all("first");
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
