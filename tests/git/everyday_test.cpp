// Everyday work on real repositories: renames, untracked folders, conflicts,
// operations stopped half-way, pull and first push, locks, stalled remotes,
// hooks and Git's language.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "commands/git/git_command.hpp"
#include "git_service/git_runner.hpp"
#include "git_service/remotes.hpp"
#include "git_test_util.hpp"
#include "platform/paths.hpp"
#include "support/fake_programs.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using testing::ScopedEnv;
using testing::TempDir;
using Strings = std::vector<std::string>;

json status(Host& host, const std::string& p) { return invoke_ok(host, "git_status", {{"path", p}}); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits for a condition that another thread or process brings about; false
// when it has not come after two minutes (a fault, not a slow machine).
template <class Pred>
bool eventually(Pred pred) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// A clone of `remote` with an identity, in `dir`/`name`.
std::string clone_into(const GitRepo& remote, const TempDir& dir, const std::string& name) {
  std::string p = (dir.path() / name).string();
  testing::git(dir.path(), {"clone", "-q", remote.url(), p});
  return p;
}

void write(const std::string& repo, const std::string& rel, const std::string& text) {
  testing::write_text(fs::path(repo) / rel, text);
}

void commit_all(const std::string& repo, const std::string& message) {
  testing::git(repo, {"add", "-A"});
  testing::git(repo, {"commit", "-q", "-m", message});
}

// Gives a bare remote a main that holds f.txt with one line.
void seed(const GitRepo& remote) {
  GitRepo seed;
  seed.write("f.txt", "base\n");
  seed.commit_all("base");
  seed.git({"push", "-q", remote.url(), "main"});
}

std::string head(const std::string& repo) { return trim(testing::git(repo, {"rev-parse", "HEAD"})); }

TEST(Renames, DiffUnstageAndDiscardActOnBothPaths) {
  GitRepo repo;
  repo.write("old.txt", "one\ntwo\nthree\nfour\nfive\n");
  repo.commit_all("init");
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("new.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
  repo.git({"add", "new.txt"});
  Host host;
  std::string p = repo.str();
  ASSERT_EQ(status(host, p)["staged"], json({"old.txt -> new.txt"}));

  std::string patch =
      invoke_ok(host, "git_diff", {{"path", p}, {"file", "old.txt -> new.txt"}, {"kind", "staged"}})["patch"];
  EXPECT_TRUE(contains(patch, "rename from old.txt")) << patch;
  EXPECT_TRUE(contains(patch, "rename to new.txt")) << patch;
  EXPECT_TRUE(contains(patch, "similarity index")) << patch;
  EXPECT_TRUE(contains(patch, "+six")) << patch;

  // Unstaging the entry unstages both sides: the old file is a deletion in
  // the working tree again and the new one untracked.
  EXPECT_EQ(invoke_ok(host, "git_reset", {{"path", p}, {"files", {"old.txt -> new.txt"}}}), nullptr);
  json after = status(host, p);
  EXPECT_EQ(after["staged"], json::array());
  EXPECT_EQ(after["unstaged"], json({"old.txt"}));
  EXPECT_EQ(after["untracked"], json({"new.txt"}));
  // Nothing is staged for them any more: no success for doing nothing.
  EXPECT_EQ(invoke_err(host, "git_reset", {{"path", p}, {"files", {"old.txt -> new.txt"}}}),
            "No staged changes in old.txt, new.txt");

  // Discarding the rename the way the Changes view does (index, then the
  // working tree): the old file comes back, the new one stays as untracked
  // and is reported in Git's words.
  repo.git({"add", "-A"});
  EXPECT_EQ(invoke_ok(host, "git_restore", {{"path", p}, {"files", {"old.txt -> new.txt"}}, {"staged", true}}),
            nullptr);
  EXPECT_EQ(invoke_err(host, "git_restore", {{"path", p}, {"files", {"old.txt -> new.txt"}}}),
            "error: pathspec 'new.txt' did not match any file(s) known to git");
  EXPECT_EQ(repo.read("old.txt"), "one\ntwo\nthree\nfour\nfive\n");
  EXPECT_EQ(repo.read("new.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
  EXPECT_EQ(status(host, p)["untracked"], json({"new.txt"}));
  EXPECT_EQ(status(host, p)["unstaged"], json::array());

  // A file whose name really holds an arrow is one path.
  repo.write("a -> b", "x\n");
  invoke_ok(host, "git_add", {{"path", p}, {"files", {"a -> b"}}});
  EXPECT_EQ(status(host, p)["staged"], json({"a -> b"}));
}

TEST(UntrackedFolder, DiffShowsTheFilesInsideAndStagingWorks) {
  GitRepo repo;
  repo.write("keep.txt", "k\n");
  repo.commit_all("init");
  repo.write("docs/a.md", "alpha\n");
  repo.write("docs/sub/b.md", "beta\n");
  repo.write("docs/ignored.log", "log\n");
  repo.write(".gitignore", "*.log\n");
  Host host;
  std::string p = repo.str();
  ASSERT_EQ(status(host, p)["untracked"], json({".gitignore", "docs/"}));

  json folder = invoke_ok(host, "git_diff", {{"path", p}, {"file", "docs/"}, {"kind", "untracked"}});
  std::string patch = folder["patch"];
  EXPECT_EQ(folder["isBinary"], false);
  EXPECT_TRUE(contains(patch, "--- /dev/null\n+++ b/docs/a.md\n")) << patch;
  EXPECT_TRUE(contains(patch, "+++ b/docs/sub/b.md\n")) << patch;
  EXPECT_TRUE(contains(patch, "+alpha\n")) << patch;
  EXPECT_FALSE(contains(patch, "ignored.log")) << patch;
  // The folder's patch applies as it stands: it stages the files it shows.
  invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", patch}});
  EXPECT_EQ(status(host, p)["staged"], json({"docs/a.md", "docs/sub/b.md"}));
  repo.git({"reset", "-q"});

  // One file inside, then the whole row.
  invoke_ok(host, "git_add", {{"path", p}, {"files", {"docs/sub/b.md"}}});
  EXPECT_EQ(status(host, p)["staged"], json({"docs/sub/b.md"}));
  invoke_ok(host, "git_add", {{"path", p}, {"files", {"docs/"}}});
  EXPECT_EQ(status(host, p)["staged"], json({"docs/a.md", "docs/sub/b.md"}));
}

// Makes `local` and the remote diverge on f.txt; conflicting or not.
void diverge(const GitRepo& remote, const TempDir& dir, const std::string& local, bool conflicting) {
  std::string other = clone_into(remote, dir, fs::path(local).filename().string() + "-other");
  write(other, "f.txt", "theirs in " + fs::path(local).filename().string() + "\n");
  commit_all(other, "theirs");
  testing::git(other, {"push", "-q", "origin", "main"});
  if (conflicting) {
    write(local, "f.txt", "ours\n");
  } else {
    write(local, "g.txt", "ours\n");
  }
  commit_all(local, "ours");
}

TEST(Conflicts, PullStopsWithGitsReportAndCommitIsRefused) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string p = clone_into(remote, dir, "work");
  diverge(remote, dir, p, true);
  Host host;
  std::string before = head(p);
  std::string e = invoke_err(host, "git_pull", {{"path", p}});
  EXPECT_TRUE(contains(e, "CONFLICT (content): Merge conflict in f.txt")) << e;

  json st = status(host, p);
  EXPECT_EQ(st["conflicted"], json({"f.txt"}));
  // Git's two letters still put the entry in both lists.
  EXPECT_EQ(st["staged"], json({"f.txt"}));
  EXPECT_EQ(st["unstaged"], json({"f.txt"}));

  for (const json& files : {json(nullptr), json::array(), json({"f.txt"})}) {
    json args = {{"path", p}, {"message", "try"}};
    if (!files.is_null()) args["files"] = files;
    EXPECT_EQ(invoke_err(host, "git_commit", args), "Cannot commit: resolve the conflicts in these files first: f.txt");
  }
  EXPECT_EQ(head(p), before);
  EXPECT_EQ(status(host, p)["conflicted"], json({"f.txt"}));  // nothing was staged

  // Resolved and staged: the merge commits.
  write(p, "f.txt", "both\n");
  invoke_ok(host, "git_add", {{"path", p}, {"files", {"f.txt"}}});
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "merge"}, {"files", json::array()}});
  EXPECT_EQ(trim(testing::git(p, {"rev-list", "--count", "--merges", "HEAD"})), "1");
}

TEST(Conflicts, CherryPickRevertAndStashPopNameTheFiles) {
  GitRepo repo;
  repo.write("f.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("f.txt", "side\n");
  std::string side = repo.commit_all("side");
  repo.git({"checkout", "-q", "main"});
  repo.write("f.txt", "main\n");
  std::string main_change = repo.commit_all("main");
  repo.write("f.txt", "main again\n");
  repo.commit_all("main again");
  Host host;
  std::string p = repo.str();

  std::string e = invoke_err(host, "git_cherry_pick", {{"path", p}, {"sha", side}});
  EXPECT_TRUE(contains(e, "CONFLICT (content): Merge conflict in f.txt")) << e;
  EXPECT_TRUE(contains(e, "could not apply")) << e;  // the error output follows the report
  repo.git({"cherry-pick", "--abort"});

  e = invoke_err(host, "git_revert", {{"path", p}, {"sha", main_change}});
  EXPECT_TRUE(contains(e, "CONFLICT (content): Merge conflict in f.txt")) << e;
  repo.git({"revert", "--abort"});

  repo.write("f.txt", "stashed\n");
  invoke_ok(host, "git_stash_push", {{"path", p}});
  repo.write("f.txt", "changed meanwhile\n");
  repo.commit_all("meanwhile");
  e = invoke_err(host, "git_stash_pop", {{"path", p}});
  EXPECT_TRUE(contains(e, "CONFLICT (content): Merge conflict in f.txt")) << e;
  EXPECT_EQ(status(host, p)["conflicted"], json({"f.txt"}));
}

// The state each operation stops in: a conflicting change committed on a
// side branch and replayed, merged, picked or reverted onto main.
struct StoppedOperation {
  const char* name;
  Strings start;  // the Git command that stops on the conflict
  std::string finish, abort;
};

TEST(Operations, StatusNamesTheOperationAndRiskyCommandsRefuse) {
  const StoppedOperation operations[] = {
      {"rebase", {"rebase", "main"}, "git rebase --continue", "git rebase --abort"},
      {"merge", {"merge", "main"}, "git commit", "git merge --abort"},
      {"cherry-pick", {"cherry-pick", "main"}, "git cherry-pick --continue", "git cherry-pick --abort"},
      {"revert", {"revert", "--no-edit", "HEAD~1"}, "git revert --continue", "git revert --abort"},
  };
  for (const auto& op : operations) {
    GitRepo repo;
    repo.write("f.txt", "base\n");
    repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.write("f.txt", "side\n");
    repo.commit_all("side");
    repo.write("f.txt", "side again\n");
    repo.commit_all("side again");
    repo.git({"checkout", "-q", "main"});
    repo.write("f.txt", "main\n");
    repo.commit_all("main");
    repo.git({"checkout", "-q", "side"});
    EXPECT_NE(testing::git_status_code(repo.path(), op.start), 0) << op.name;
    Host host;
    std::string p = repo.str();
    json st = status(host, p);
    EXPECT_EQ(st["operation"], op.name);
    EXPECT_EQ(st["conflicted"], json({"f.txt"})) << op.name;
    std::string head_before = head(p);
    std::string tail = std::string(" is in progress. Resolve and stage the conflicted files, then finish it with \"") +
                       op.finish + "\", or abort it with \"" + op.abort + "\" (in the terminal).";
    std::string phrase = std::string("a ") + op.name;
    struct Refused {
      const char* action;
      const char* command;
      json args;
    };
    const Refused refused[] = {
        {"switch branches", "git_branch_checkout", {{"path", p}, {"name", "main"}}},
        {"pull", "git_pull", {{"path", p}}},
        {"push", "git_push", {{"path", p}}},
        {"stash", "git_stash_push", {{"path", p}}},
    };
    for (const auto& r : refused)
      EXPECT_EQ(invoke_err(host, r.command, r.args), std::string("Cannot ") + r.action + ": " + phrase + tail)
          << op.name;
    // A commit ends a merge, pick or revert once the conflict is resolved;
    // in a rebase it would land on the detached HEAD unannounced. With the
    // conflict resolved, finishing is what is left.
    repo.write("f.txt", "resolved\n");
    repo.git({"add", "f.txt"});
    if (std::string(op.name) == "rebase") {
      EXPECT_EQ(invoke_err(host, "git_commit", {{"path", p}, {"message", "m"}, {"files", json::array()}}),
                "Cannot commit: " + phrase + " is in progress. Finish it with \"" + op.finish +
                    "\", or abort it with \"" + op.abort + "\" (in the terminal).");
      EXPECT_EQ(head(p), head_before);
    } else {
      invoke_ok(host, "git_commit", {{"path", p}, {"message", "m"}, {"files", json::array()}});
      EXPECT_EQ(status(host, p)["operation"], nullptr) << op.name;
    }
    EXPECT_EQ(testing::read_text(repo.path() / "f.txt"), "resolved\n");
  }
}

TEST(Operations, RebasingPullStoppedOnConflictsIsShownAndGuarded) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string p = clone_into(remote, dir, "work");
  testing::git(p, {"config", "pull.rebase", "true"});
  diverge(remote, dir, p, true);
  Host host;
  std::string e = invoke_err(host, "git_pull", {{"path", p}});
  EXPECT_TRUE(contains(e, "CONFLICT (content): Merge conflict in f.txt")) << e;
  json st = status(host, p);
  EXPECT_EQ(st["operation"], "rebase");
  EXPECT_EQ(st["branch"], "");
  EXPECT_TRUE(contains(invoke_err(host, "git_commit", {{"path", p}, {"message", "m"}}),
                       "Cannot commit: a rebase is in progress."));
  testing::git(p, {"rebase", "--abort"});
  EXPECT_EQ(status(host, p)["operation"], nullptr);
  EXPECT_EQ(status(host, p)["branch"], "main");
}

TEST(Operations, AutostashPullWhoseChangesConflictReportsGitsWarning) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string p = clone_into(remote, dir, "work");
  testing::git(p, {"config", "pull.rebase", "true"});
  testing::git(p, {"config", "rebase.autoStash", "true"});
  std::string other = clone_into(remote, dir, "other");
  write(other, "f.txt", "theirs\n");
  commit_all(other, "theirs");
  testing::git(other, {"push", "-q", "origin", "main"});
  write(p, "f.txt", "local, not committed\n");
  Host host;
  std::string e = invoke_err(host, "git_pull", {{"path", p}});
  EXPECT_TRUE(contains(e, "Applying autostash resulted in conflicts.")) << e;
  EXPECT_EQ(status(host, p)["conflicted"], json({"f.txt"}));
  EXPECT_EQ(invoke_ok(host, "git_stash_list", {{"path", p}})["entries"].size(), 1u);  // the changes are kept
}

TEST(Operations, CommitsOnADetachedHeadAreNotLeftBehind) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  std::string first = repo.commit_all("one");
  Host host;
  std::string p = repo.str();
  // A detached HEAD with nothing of its own leaves nothing behind.
  repo.git({"checkout", "-q", "--detach"});
  invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "main"}});

  repo.git({"checkout", "-q", "--detach"});
  repo.write("f.txt", "two\n");
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "on a detached HEAD"}});
  std::string detached = head(p);
  std::string shortid = trim(repo.git({"rev-parse", "--short", "HEAD"}));
  EXPECT_EQ(invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "main"}}),
            "Checking out would leave 1 commit behind that no branch holds (" + shortid +
                "): HEAD is detached. Create a branch here first to keep it.");
  EXPECT_EQ(head(p), detached);
  // A start point that holds the commit keeps it.
  invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "kept"}, {"startPoint", detached}});
  invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "main"}});
  EXPECT_EQ(head(p), first);
  EXPECT_EQ(trim(repo.git({"rev-parse", "kept"})), detached);
}

TEST(Commits, ANulInTheMessageIsRefused) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  std::string first = repo.commit_all("one");
  repo.write("f.txt", "two\n");
  Host host;
  std::string message("kept\0cut", 8);
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", repo.str()}, {"message", message}}),
            "Commit message contains a NUL character");
  EXPECT_EQ(invoke_err(host, "git_commit_amend", {{"path", repo.str()}, {"message", message}}),
            "Commit message contains a NUL character");
  EXPECT_EQ(head(repo.str()), first);
}

TEST(PullAndPush, DivergedBranchMergesUnlessTheUserChoseOtherwise) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  Host host;

  std::string merged = clone_into(remote, dir, "merged");
  diverge(remote, dir, merged, false);
  invoke_ok(host, "git_pull", {{"path", merged}});
  EXPECT_EQ(trim(testing::git(merged, {"rev-list", "--count", "--merges", "HEAD"})), "1");
  EXPECT_EQ(testing::read_text(fs::path(merged) / "f.txt"), "theirs in merged\n");

  // The user's own setting is respected: a rebase leaves no merge.
  std::string rebased = clone_into(remote, dir, "rebased");
  testing::git(rebased, {"config", "pull.rebase", "true"});
  diverge(remote, dir, rebased, false);
  invoke_ok(host, "git_pull", {{"path", rebased}});
  EXPECT_EQ(trim(testing::git(rebased, {"rev-list", "--count", "--merges", "HEAD"})), "0");
  EXPECT_EQ(testing::read_text(fs::path(rebased) / "g.txt"), "ours\n");

  // pull.ff=only refuses the diverged branch, as the user asked.
  std::string ff_only = clone_into(remote, dir, "ffonly");
  testing::git(ff_only, {"config", "pull.ff", "only"});
  diverge(remote, dir, ff_only, false);
  EXPECT_FALSE(invoke_err(host, "git_pull", {{"path", ff_only}}).empty());
}

TEST(PullAndPush, FirstPushPublishesTheBranchWithItsUpstream) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  Host host;
  std::string p = clone_into(remote, dir, "work");
  testing::git(p, {"checkout", "-q", "-b", "feature"});
  write(p, "x.txt", "x\n");
  commit_all(p, "feature work");
  invoke_ok(host, "git_push", {{"path", p}});
  EXPECT_EQ(trim(testing::git(p, {"rev-parse", "--abbrev-ref", "@{u}"})), "origin/feature");
  EXPECT_EQ(trim(remote.git({"rev-parse", "feature"})), head(p));
  EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", p}}), json({{"ahead", 0}, {"behind", 0}}));
  // Later pushes go to that upstream.
  write(p, "x.txt", "x2\n");
  commit_all(p, "more");
  invoke_ok(host, "git_push", {{"path", p}});
  EXPECT_EQ(trim(remote.git({"rev-parse", "feature"})), head(p));

  // The only remote is used whatever its name; none at all is a clear error.
  GitRepo solo;
  solo.write("a", "a\n");
  solo.commit_all("a");
  GitRepo bare = GitRepo::bare();
  solo.git({"remote", "add", "upstream", bare.url()});
  invoke_ok(host, "git_push", {{"path", solo.str()}});
  EXPECT_EQ(trim(solo.git({"rev-parse", "--abbrev-ref", "@{u}"})), "upstream/main");
  GitRepo lonely;
  lonely.write("a", "a\n");
  lonely.commit_all("a");
  EXPECT_EQ(invoke_err(host, "git_push", {{"path", lonely.str()}}),
            "This repository has no remote to push to. Add a remote first.");
}

TEST(Locks, StatusPollingNeverMakesStagingFail) {
  GitRepo repo;
  for (int i = 0; i < 200; ++i) repo.write("f" + std::to_string(i) + ".txt", std::to_string(i) + "\n");
  repo.commit_all("init");
  Host host;
  std::string p = repo.str();
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  std::thread poller([&] {
    while (!done.load()) {
      host.invoke("git_status", {{"path", p}});
      ++polls;
    }
  });
  int lock_failures = 0;
  std::string last;
  for (int i = 0; i < 150; ++i) {
    repo.write("f" + std::to_string(i) + ".txt", "changed " + std::to_string(i) + "\n");
    std::string out;
    if (testing::git_status_code(repo.path(), {"add", "--", "f" + std::to_string(i) + ".txt"}, &out) != 0) {
      ++lock_failures;
      last = out;
    }
  }
  done = true;
  poller.join();
  EXPECT_GT(polls.load(), 0);
  EXPECT_EQ(lock_failures, 0) << last;
}

// A TCP port on 127.0.0.1 that takes connections and never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);  // the kernel completes the handshakes
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class StallLimit {
 public:
  explicit StallLimit(std::chrono::milliseconds limit) : old_(network_stall_limit()) { set_network_stall_limit(limit); }
  ~StallLimit() { set_network_stall_limit(old_); }

 private:
  std::chrono::milliseconds old_;
};

TEST(Network, ASilentServerEndsTheTransferWithAClearErrorAfterTheStallLimit) {
  SilentServer server;
  StallLimit limit(std::chrono::milliseconds(1000));
  const std::string port = std::to_string(server.port());
  const std::string expected = stall_text(std::chrono::seconds(1));
  // The real ssh and curl, watched by the options the runner gives them.
  for (const std::string& url :
       {"ssh://git@127.0.0.1:" + port + "/repo.git", "http://127.0.0.1:" + port + "/repo.git"}) {
    SCOPED_TRACE(url);
    TempDir dir;
    GitRepo repo;
    repo.write("a", "a\n");
    repo.commit_all("a");
    repo.git({"remote", "add", "origin", url});
    repo.git({"config", "branch.main.remote", "origin"});
    repo.git({"config", "branch.main.merge", "refs/heads/main"});
    Host host;
    std::string p = repo.str();
    // Nothing was fetched, so nothing was merged; and the server, silent to
    // the question too, cannot say whether it took the push.
    EXPECT_EQ(invoke_err(host, "git_fetch", {{"path", p}, {"remote", "origin"}}),
              expected + "\nNothing was changed locally.");
    EXPECT_EQ(invoke_err(host, "git_pull", {{"path", p}}), expected + "\nNothing was changed locally.");
    EXPECT_EQ(invoke_err(host, "git_push", {{"path", p}}),
              expected + "\nWhether the push reached the server could not be checked; pushing again is safe.");
    fs::path target = dir.path() / "clone";
    EXPECT_EQ(invoke_err(host, "git_clone", {{"url", url}, {"dir", target.string()}}), expected);
    EXPECT_FALSE(fs::exists(target));
  }
}

// A pull of a branch never pushed asks the remote whether it has a branch of
// that name only for its advice: a remote that accepts and never answers
// gets a few seconds, then the advice rests on the last fetch.
TEST(Network, APullWithoutUpstreamDoesNotWaitForASilentRemote) {
  SilentServer server;
  // Far longer than the wait below: without the question's own bound the
  // answer waits for the stall limit.
  StallLimit stall(std::chrono::minutes(2));
  const auto old = git::remote_question_limit();
  git::set_remote_question_limit(std::chrono::milliseconds(300));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/repo.git";
  const std::string push_first =
      "Branch 'main' has no upstream branch to pull from: it was never pushed, or it does not track a remote "
      "branch. Push it first, which publishes it and makes the pushed branch its upstream.";
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("a");
  repo.git({"remote", "add", "origin", url});
  Host host;
  auto pulled = [&] {
    auto answer = std::async(std::launch::async, [&] { return invoke_err(host, "git_pull", {{"path", repo.str()}}); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return answer.get();
  };
  EXPECT_EQ(pulled(), push_first);
  // A branch of that name known from the last fetch, with commits this one
  // lacks: the advice that needs no remote says so.
  repo.git({"checkout", "-q", "--orphan", "theirs"});
  repo.write("b", "b\n");
  repo.commit_all("theirs");
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.git({"checkout", "-q", "main"});
  EXPECT_EQ(pulled(),
            "Branch 'main' has no upstream branch, and origin already has a branch 'main' with commits this one does "
            "not have, so a push would be refused. Make that branch its upstream with \"git fetch origin\" and \"git "
            "branch --set-upstream-to=origin/main\" (in the terminal), then pull.");
  git::set_remote_question_limit(old);
}

// Writes an executable hook script.
void write_hook(const fs::path& hooks, const std::string& name, const std::string& body) {
  fs::create_directories(hooks);
  testing::write_text(hooks / name, "#!/bin/sh\n" + body + "\n");
  ::chmod((hooks / name).c_str(), 0755);
}

// Lock files left anywhere under a repository's Git folder.
std::vector<std::string> lock_files(const fs::path& git_dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(git_dir))
    if (entry.path().extension() == ".lock") found.push_back(entry.path().string());
  return found;
}

TEST(Network, LocalWorkRunsPastTheStallLimit) {
  // Every hook and filter here is silent for twice the stall limit: local
  // work (the server's hooks included) runs as long as it takes.
  StallLimit limit(std::chrono::milliseconds(1000));
  const std::string slow = "sleep 2";
  struct Case {
    const char* name;
    std::function<void(const GitRepo& remote, const std::string& work, const TempDir& dir)> arrange;
    const char* command;
    bool rebase = false;  // a pull that rebases (pull.rebase=true)
  };
  // Upstream work that a pull then merges or rebases onto, and a slow hook.
  auto upstream_and_hook = [&](const char* hook) {
    return [&, hook](const GitRepo& remote, const std::string& work, const TempDir& dir) {
      std::string other = clone_into(remote, dir, "other");
      write(other, "theirs.txt", "theirs\n");
      commit_all(other, "theirs");
      testing::git(other, {"push", "-q"});
      write_hook(fs::path(work) / ".git/hooks", hook, slow);
    };
  };
  const std::vector<Case> cases = {
      {"pre-push",
       [&](const GitRepo&, const std::string& work, const TempDir&) {
         write_hook(fs::path(work) / ".git/hooks", "pre-push", slow);
       },
       "git_push"},
      {"server pre-receive",
       [&](const GitRepo& remote, const std::string&, const TempDir&) {
         write_hook(remote.path() / "hooks", "pre-receive", slow);
       },
       "git_push"},
      {"server post-receive",
       [&](const GitRepo& remote, const std::string&, const TempDir&) {
         write_hook(remote.path() / "hooks", "post-receive", slow);
       },
       "git_push"},
      {"pre-merge-commit on a merging pull", upstream_and_hook("pre-merge-commit"), "git_pull"},
      {"post-merge on a merging pull", upstream_and_hook("post-merge"), "git_pull"},
      {"post-checkout on a rebasing pull", upstream_and_hook("post-checkout"), "git_pull", true},
      {"reference-transaction on fetch", upstream_and_hook("reference-transaction"), "git_fetch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo remote = GitRepo::bare();
    seed(remote);
    TempDir dir;
    std::string work = clone_into(remote, dir, "work");
    testing::git(work, {"config", "pull.rebase", c.rebase ? "true" : "false"});
    write(work, "mine.txt", "mine\n");
    commit_all(work, "mine");
    c.arrange(remote, work, dir);
    Host host;
    invoke_ok(host, c.command, {{"path", work}});
    EXPECT_TRUE(lock_files(fs::path(work) / ".git").empty());
    if (std::string(c.command) == "git_push") {
      EXPECT_EQ(trim(testing::git(remote.path(), {"rev-parse", "main"})), head(work));
    } else if (std::string(c.command) == "git_pull") {
      // The merge was made (or the branch rebased onto the upstream), and
      // nothing is left in progress: on the branch, no MERGE_HEAD, no rebase.
      EXPECT_EQ(trim(testing::git(work, {"rev-list", "--count", "--merges", "HEAD"})), c.rebase ? "0" : "1");
      EXPECT_EQ(trim(testing::git(work, {"rev-list", "--count", "HEAD"})), c.rebase ? "3" : "4");
      EXPECT_EQ(trim(testing::git(work, {"symbolic-ref", "--short", "HEAD"})), "main");
      EXPECT_FALSE(fs::exists(fs::path(work) / ".git/MERGE_HEAD"));
      EXPECT_FALSE(fs::exists(fs::path(work) / ".git/rebase-merge"));
    } else {
      EXPECT_EQ(trim(testing::git(work, {"rev-parse", "origin/main"})),
                trim(testing::git(remote.path(), {"rev-parse", "main"})));
    }
  }
}

TEST(Network, ACloneWithSlowLocalWorkRunsPastTheStallLimit) {
  StallLimit limit(std::chrono::milliseconds(1000));
  GitRepo remote = GitRepo::bare();
  GitRepo seed_repo;
  seed_repo.write(".gitattributes", "*.bin filter=slow\n");
  seed_repo.write("a.bin", "data\n");
  seed_repo.commit_all("with a filtered file");
  seed_repo.git({"push", "-q", remote.url(), "main"});
  TempDir dir;
  // A template whose post-checkout hook is slow, and a slow smudge filter.
  fs::path templates = dir.path() / "templates";
  write_hook(templates / "hooks", "post-checkout", "sleep 2");
  ScopedEnv template_env("GIT_TEMPLATE_DIR", templates.string());
  ScopedEnv count_env("GIT_CONFIG_COUNT", "1");
  ScopedEnv key("GIT_CONFIG_KEY_0", "filter.slow.smudge");
  ScopedEnv value("GIT_CONFIG_VALUE_0", "sleep 2; cat");
  Host host;
  fs::path target = dir.path() / "clone";
  invoke_ok(host, "git_clone", {{"url", remote.url()}, {"dir", target.string()}});
  EXPECT_EQ(testing::read_text(target / "a.bin"), "data\n");
  EXPECT_EQ(trim(testing::git(target, {"status", "--porcelain"})), "");
}

TEST(Network, AStoppedFetchLeavesNoLockBehind) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string work = clone_into(remote, dir, "work");
  std::string other = clone_into(remote, dir, "other");
  write(other, "theirs.txt", "theirs\n");
  commit_all(other, "theirs");
  testing::git(other, {"push", "-q"});
  // The hook says when the ref's lock is held, then waits to be stopped.
  fs::path started = dir.path() / "started";
  write_hook(fs::path(work) / ".git/hooks", "reference-transaction",
             "if [ \"$1\" = prepared ]; then : > '" + started.string() + "'; sleep 60; fi");
  GitContext git;
  std::atomic<bool> stop{false};
  Result<GitOutput> run = err("not run");
  std::thread fetch([&] {
    run = run_git(git, {"fetch", "--progress"}, work,
                  GitRunOptions{.c_locale = false, .read_only = false, .network = true, .stop_request = &stop});
  });
  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
  EXPECT_FALSE(lock_files(fs::path(work) / ".git").empty());
  stop = true;
  fetch.join();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), kStoppedText);
  EXPECT_EQ(run.error_kind(), ErrorKind::Stopped);
  EXPECT_EQ(lock_files(fs::path(work) / ".git"), std::vector<std::string>());
}

TEST(Clone, AFailedOrStoppedCloneLeavesNoFolderOfItsOwn) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  // Git keeps a clone whose checkout failed; the program does not.
  fs::path templates = dir.path() / "templates";
  write_hook(templates / "hooks", "post-checkout", "exit 1");
  Host host;
  {
    ScopedEnv template_env("GIT_TEMPLATE_DIR", templates.string());
    fs::path made = dir.path() / "made";
    invoke_err(host, "git_clone", {{"url", remote.url()}, {"dir", made.string()}});
    EXPECT_FALSE(fs::exists(made));
    // An empty folder that was there is kept, and emptied again.
    fs::path empty = dir.path() / "empty";
    fs::create_directory(empty);
    invoke_err(host, "git_clone", {{"url", remote.url()}, {"dir", empty.string()}});
    EXPECT_TRUE(fs::is_directory(empty));
    EXPECT_TRUE(fs::is_empty(empty));
  }
  // A folder that holds something is never touched.
  fs::path full = dir.path() / "full";
  testing::write_text(full / "notes.txt", "mine\n");
  invoke_err(host, "git_clone", {{"url", remote.url()}, {"dir", full.string()}});
  EXPECT_EQ(testing::read_text(full / "notes.txt"), "mine\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1);
  // A missing remote: Git's error, and no folder.
  fs::path missing = dir.path() / "missing";
  invoke_err(host, "git_clone", {{"url", "file://" + (dir.path() / "nowhere").string()}, {"dir", missing.string()}});
  EXPECT_FALSE(fs::exists(missing));
}

TEST(Clone, CancelStopsTheCloneAndRemovesItsFolder) {
  GitRepo remote = GitRepo::bare();
  GitRepo seed_repo;
  seed_repo.write(".gitattributes", "*.bin filter=slow\n");
  seed_repo.write("a.bin", "data\n");
  seed_repo.commit_all("with a filtered file");
  seed_repo.git({"push", "-q", remote.url(), "main"});
  TempDir dir;
  fs::path started = dir.path() / "started";
  ScopedEnv count_env("GIT_CONFIG_COUNT", "1");
  ScopedEnv key("GIT_CONFIG_KEY_0", "filter.slow.smudge");
  ScopedEnv value("GIT_CONFIG_VALUE_0", ": > '" + started.string() + "'; sleep 60; cat");
  fs::path target = dir.path() / "clone";
  Host cloner, canceller;
  EXPECT_EQ(invoke_ok(canceller, "git_clone_cancel", {{"dir", target.string()}}), json({{"running", false}}));
  testing::Answer answer;
  std::thread clone([&] { answer = cloner.invoke("git_clone", {{"url", remote.url()}, {"dir", target.string()}}); });
  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
  EXPECT_EQ(invoke_ok(canceller, "git_clone_cancel", {{"dir", target.string() + "/"}}), json({{"running", true}}));
  clone.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, git::kCloneStoppedText);
  EXPECT_FALSE(fs::exists(target));
}

TEST(Network, FetchesOfOneRepositoryJoinOrWaitForTheRunningOne) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string p = clone_into(remote, dir, "work");
  // The first fetch waits on a FIFO, so the second arrives while it runs.
  fs::path fifo = dir.path() / "release";
  fs::path started = dir.path() / "started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::StubGit stub("if [ \"$1\" = fetch ]; then : > '" + started.string() + "'; read line < '" + fifo.string() +
                        "'; fi");
  Host first, second, third;
  for (Host* h : {&first, &second, &third}) testing::use_git_program(*h, stub.path());

  // Opened for reading and writing, the FIFO never blocks this side; the
  // line written releases the stub whenever it reads.
  int release = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(release, 0);
  testing::Answer a, b;
  std::thread ta([&] { a = first.invoke("git_fetch", {{"path", p}}); });
  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
  std::thread tb([&] { b = second.invoke("git_fetch", {{"path", p}}); });
  EXPECT_TRUE(eventually([&] { return git::fetch_joiners(p) == 1; }));
  // A different fetch of the same repository (a pull request's branch)
  // waits for the running one, then runs.
  testing::Answer c;
  std::thread tc([&] { c = third.invoke("git_fetch", {{"path", p}, {"remote", "origin"}}); });
  auto fetches = [&] {
    std::vector<std::vector<std::string>> seen;
    for (const auto& call : stub.calls())
      if (!call.empty() && call[0] == "fetch") seen.push_back(call);
    return seen;
  };
  // Still one fetch while the first holds on; the third has not answered.
  EXPECT_EQ(fetches().size(), 1u);
  ASSERT_EQ(::write(release, "go\n", 3), 3);
  ta.join();
  tb.join();
  // The third fetch reads the FIFO too.
  ASSERT_TRUE(eventually([&] { return fetches().size() == 2; }));
  ASSERT_EQ(::write(release, "go\n", 3), 3);
  tc.join();
  ::close(release);
  EXPECT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(b.ok) << b.error;
  EXPECT_TRUE(c.ok) << c.error;
  ASSERT_EQ(fetches().size(), 2u);
  EXPECT_EQ(fetches()[1], (std::vector<std::string>{"fetch", "--progress", "--", "origin"}));
  EXPECT_EQ(git::fetch_joiners(p), 0u);
}

TEST(Hooks, PathspecsOfHooksKeepTheirMagic) {
  GitRepo repo;
  repo.write("seed", "s\n");
  repo.commit_all("seed");
  TempDir out;
  fs::path seen = out.path() / "seen.txt";
  fs::path hook = repo.path() / ".git/hooks/pre-commit";
  testing::write_text(hook, "#!/bin/sh\ngit diff --cached --name-only -- '*.txt' > '" + seen.string() + "'\n");
  ::chmod(hook.c_str(), 0755);
  repo.write("a.txt", "a\n");
  repo.write("sub/b.txt", "b\n");
  repo.write("c.md", "c\n");
  Host host;
  invoke_ok(host, "git_commit", {{"path", repo.str()}, {"message", "from the app"}});
  EXPECT_EQ(testing::read_text(seen), "a.txt\nsub/b.txt\n");

  // The app's own names stay literal: "*.md" names that file only.
  repo.write("*.md", "star\n");
  repo.write("d.md", "d\n");
  invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", {"*.md"}}});
  EXPECT_EQ(status(host, repo.str())["staged"], json({"*.md"}));
}

// Hooks that start a job living for ten minutes, as one that starts ctags in
// the background does: the job keeps Git's outputs open, yet every command
// answers once Git has ended, and the job is left running (the test ends it).
TEST(Hooks, ABackgroundJobOfAHookDoesNotHoldTheAnswer) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string other = clone_into(remote, dir, "other");
  fs::path hooks = dir.path() / "hooks";
  fs::path jobs = dir.path() / "jobs";
  for (const char* name : {"post-checkout", "post-commit", "post-merge", "pre-push"})
    write_hook(hooks, name, "sleep 600 & echo $! >> " + testing::shell_quote(jobs.string()));
  auto job_ids = [&] {
    std::vector<int> ids;
    if (!fs::exists(jobs)) return ids;
    for (const auto& line : split_lines(testing::read_text(jobs)))
      if (!trim(line).empty()) ids.push_back(std::stoi(line));
    return ids;
  };
  struct EndJobs {
    std::function<std::vector<int>()> ids;
    ~EndJobs() {
      for (int id : ids()) ::kill(id, SIGKILL);
    }
  } end_jobs{job_ids};
  ScopedEnv env;
  env.set("GIT_CONFIG_COUNT", "1");
  env.set("GIT_CONFIG_KEY_0", "core.hooksPath");
  env.set("GIT_CONFIG_VALUE_0", hooks.string());
  Host host;
  const std::string work = (dir.path() / "work").string();
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"clone",
       [&] {
         invoke_ok(host, "git_clone", {{"url", remote.url()}, {"dir", work}});
       }},
      {"checkout",
       [&] {
         invoke_ok(host, "git_branch_checkout", {{"path", work}, {"name", "topic"}, {"startPoint", "main"}});
       }},
      {"commit",
       [&] {
         write(work, "a.txt", "a\n");
         invoke_ok(host, "git_commit", {{"path", work}, {"message", "a"}});
       }},
      {"push",
       [&] {
         invoke_ok(host, "git_push", {{"path", work}});
       }},
      {"pull",
       [&] {
         write(other, "theirs.txt", "theirs\n");
         commit_all(other, "theirs");
         testing::git(other, {"push", "-q"});
         invoke_ok(host, "git_branch_checkout", {{"path", work}, {"name", "main"}});
         invoke_ok(host, "git_pull", {{"path", work}});
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    size_t before = job_ids().size();
    auto run = std::async(std::launch::async, step.run);
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      for (int id : job_ids()) ::kill(id, SIGKILL);
      run.get();
      FAIL() << "the answer waited for the hook's job";
    }
    run.get();
    std::vector<int> now = job_ids();
    EXPECT_GT(now.size(), before) << "no hook ran";
    for (int id : now) EXPECT_EQ(::kill(id, 0), 0) << "a hook's job was ended";
  }
  EXPECT_EQ(testing::read_text(fs::path(work) / "theirs.txt"), "theirs\n");
  EXPECT_EQ(trim(testing::git(remote.path(), {"log", "-1", "--format=%s", "topic"})), "a");
}

// A success (commit, checkout, push, pull, cherry-pick, revert) comes with
// what Git and the hooks printed, as a terminal would have shown it: a hook's
// warning, Git's hint about a hook it skipped, its report; credentials in
// addresses are redacted.
TEST(Hooks, WhatGitAndTheHooksPrintedComesWithTheSuccess) {
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string work = clone_into(remote, dir, "work");
  std::string other = clone_into(remote, dir, "other");
  fs::path hooks = fs::path(work) / ".git/hooks";
  write_hook(hooks, "pre-commit", "echo 'WARNING 2 files have lint warnings'");
  // Not executable: Git skips it and says so.
  testing::write_text(hooks / "post-commit", "#!/bin/sh\necho never\n");
  write_hook(hooks, "post-checkout", "echo 'tags rebuilt' >&2");
  write_hook(hooks, "pre-push", "echo 'checking https://alice:S3cret@example.com/r.git'");
  write_hook(hooks, "post-merge", "echo 'dependencies installed'");
  write(other, "theirs.txt", "theirs\n");
  commit_all(other, "theirs");
  Host host;
  struct Step {
    const char* name;
    std::function<json()> run;
    std::vector<std::string> printed;
  };
  const std::vector<Step> steps = {
      {"commit",
       [&] {
         write(work, "a.txt", "a\n");
         return invoke_ok(host, "git_commit", {{"path", work}, {"message", "a"}});
       },
       {"WARNING 2 files have lint warnings",
        "hint: The '.git/hooks/post-commit' hook was ignored because it's not set as executable.", "1 file changed"}},
      {"checkout",
       [&] {
         return invoke_ok(host, "git_branch_checkout", {{"path", work}, {"name", "topic"}, {"startPoint", "main"}});
       },
       {"tags rebuilt", "Switched to"}},
      {"push",
       [&] {
         return invoke_ok(host, "git_push", {{"path", work}});
       },
       {"checking https://alice:[redacted]@example.com/r.git", "topic -> topic"}},
      {"pull",
       [&] {
         testing::git(other, {"push", "-q"});
         invoke_ok(host, "git_branch_checkout", {{"path", work}, {"name", "main"}});
         return invoke_ok(host, "git_pull", {{"path", work}});
       },
       {"dependencies installed", "Merge made by"}},
      {"cherry-pick",
       [&] {
         testing::git(work, {"checkout", "-q", "-b", "side"});
         write(work, "s.txt", "s\n");
         commit_all(work, "side");
         testing::git(work, {"checkout", "-q", "main"});
         return invoke_ok(host, "git_cherry_pick",
                          {{"path", work}, {"sha", trim(testing::git(work, {"rev-parse", "side"}))}});
       },
       {"hint: The '.git/hooks/post-commit' hook was ignored", "1 file changed"}},
      {"revert",
       [&] {
         return invoke_ok(host, "git_revert",
                          {{"path", work}, {"sha", trim(testing::git(work, {"rev-parse", "HEAD"}))}});
       },
       {"hint: The '.git/hooks/post-commit' hook was ignored", "1 file changed"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    json answer = step.run();
    std::string output = answer.value("output", "");
    for (const std::string& line : step.printed)
      EXPECT_TRUE(contains(output, line)) << line << " in:\n" << answer.dump();
    EXPECT_FALSE(contains(output, "S3cret")) << output;
    EXPECT_FALSE(contains(output, "Enumerating objects")) << output;
  }
}

// A folder Git cannot read: its warning comes with the status, beside the
// lists it leaves incomplete. Root reads a folder of mode 000, so as root
// every Git of the host runs as the user "nobody" (setpriv), on a repository
// that user owns.
TEST(StatusWarnings, AFolderGitCannotReadIsSaid) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  repo.write("a.txt", "changed\n");
  repo.write("priv/secret.txt", "s\n");
  Host host;
  TempDir bin;
  if (::geteuid() == 0) {
    auto setpriv = platform::find_program("setpriv");
    auto git_program = platform::find_program("git");
    if (!setpriv || !git_program) GTEST_SKIP() << "no setpriv to run Git as another user";
    fs::path wrapper = bin.path() / "git";
    testing::write_text(wrapper,
                        "#!/bin/sh\nexec " + setpriv->string() +
                            " --reuid=65534 --regid=65534 --clear-groups env HOME=/ GIT_CONFIG_GLOBAL=/dev/null " +
                            git_program->string() + " -c safe.directory='*' \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    ::chmod(bin.path().c_str(), 0755);
    // The repository and the folders above it, up to the temporary folder.
    ::chmod(repo.path().parent_path().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(repo.path()))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(repo.path().c_str(), 65534, 65534), 0);
    testing::use_git_program(host, wrapper);
  }
  const std::string warning = "warning: could not open directory 'priv/': Permission denied";
  ::chmod((repo.path() / "priv").c_str(), 0);
  json shown = status(host, repo.str());
  EXPECT_EQ(shown["unstaged"], json({"a.txt"})) << shown.dump();
  EXPECT_EQ(shown["warnings"], json({warning})) << shown.dump();
  // With nothing else to commit, a commit fails for that reason, not for
  // the warning.
  invoke_ok(host, "git_commit", {{"path", repo.str()}, {"message", "a"}});
  std::string failed = invoke_err(host, "git_commit", {{"path", repo.str()}, {"message", "nothing"}});
  ::chmod((repo.path() / "priv").c_str(), 0755);
  EXPECT_TRUE(starts_with(failed, "On branch main\nnothing to commit")) << failed;
  EXPECT_TRUE(contains(failed, warning)) << failed;

  // A readable tree has nothing to warn of.
  EXPECT_FALSE(status(host, repo.str()).contains("warnings"));
}

TEST(Language, ResultsDoNotDependOnGitsLanguage) {
  ScopedEnv lc_all("LC_ALL", std::nullopt);
  ScopedEnv lang("LANG", "C.UTF-8");
  ScopedEnv language("LANGUAGE", "de");
  GitRepo remote = GitRepo::bare();
  seed(remote);
  TempDir dir;
  std::string p = clone_into(remote, dir, "work");
  std::string shown;
  testing::git_status_code(p, {"stash", "push"}, &shown);
  ASSERT_TRUE(contains(shown, "Keine lokalen")) << "Git does not speak German here: " << shown;

  Host host;
  invoke_ok(host, "git_remote_add", {{"path", p}, {"name", "mirror"}, {"url", remote.url()}});
  EXPECT_EQ(invoke_ok(host, "git_remote_add", {{"path", p}, {"name", "mirror"}, {"url", remote.url()}}), nullptr);
  EXPECT_EQ(invoke_err(host, "git_stash_push", {{"path", p}}), "No local changes to save");

  // A staged new file discarded the Changes view's way: unstaged, then
  // reported in Git's English words, content kept.
  write(p, "new.txt", "fresh\n");
  invoke_ok(host, "git_add", {{"path", p}, {"files", {"new.txt"}}});
  invoke_ok(host, "git_restore", {{"path", p}, {"files", {"new.txt"}}, {"staged", true}});
  EXPECT_EQ(invoke_err(host, "git_restore", {{"path", p}, {"files", {"new.txt"}}}),
            "error: pathspec 'new.txt' did not match any file(s) known to git");
  EXPECT_EQ(testing::read_text(fs::path(p) / "new.txt"), "fresh\n");

  // A branch whose upstream is gone is a clean-up candidate.
  testing::git(p, {"checkout", "-q", "-b", "gone"});
  testing::git(p, {"push", "-q", "-u", "origin", "gone"});
  testing::git(p, {"checkout", "-q", "main"});
  remote.git({"branch", "-D", "gone"});
  testing::git(p, {"fetch", "-q", "--prune"});
  EXPECT_EQ(invoke_ok(host, "git_branch_cleanup_candidates", {{"path", p}})["stale"], json({"gone"}));
}

TEST(Refs, DetachedHeadIsNoBranchAndTagsKeepTheirNames) {
  GitRepo repo;
  repo.write("a", "a\n");
  std::string first = repo.commit_all("a");
  repo.git({"branch", "topic"});
  repo.git({"branch", "v3"});
  repo.git({"tag", "v3"});
  repo.git({"tag", "tags/v4"});
  repo.git({"checkout", "-q", "--detach", first});
  Host host;
  std::string p = repo.str();
  json list = invoke_ok(host, "git_branch_list", {{"path", p}});
  EXPECT_EQ(list, json({{"branches", {"main", "topic", "v3"}}, {"current", ""}}));
  json candidates = invoke_ok(host, "git_branch_cleanup_candidates", {{"path", p}});
  EXPECT_EQ(candidates["merged"], json({"topic", "v3"}));

  json tags = invoke_ok(host, "git_tag_list", {{"path", p}})["entries"];
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0]["name"], "tags/v4");
  EXPECT_EQ(tags[1]["name"], "v3");
  for (const auto& tag : tags) invoke_ok(host, "git_tag_delete", {{"path", p}, {"name", tag["name"]}});
  EXPECT_EQ(invoke_ok(host, "git_tag_list", {{"path", p}})["entries"], json::array());
  EXPECT_EQ(invoke_ok(host, "git_branch_list", {{"path", p}})["branches"], json({"main", "topic", "v3"}));
}

TEST(Folders, ADeletedRepositoryFolderIsNamed) {
  TempDir dir;
  std::string gone = (dir.path() / "gone").string();
  Host host;
  for (const char* command : {"git_status", "git_branch_list", "git_log", "git_fetch"})
    EXPECT_EQ(invoke_err(host, command, {{"path", gone}}), "Repository folder not found: " + gone) << command;
}

TEST(Stash, NothingToSaveIsNoSuccess) {
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("a");
  Host host;
  EXPECT_EQ(invoke_err(host, "git_stash_push", {{"path", repo.str()}}), "No local changes to save");
  repo.write("a", "b\n");
  invoke_ok(host, "git_stash_push", {{"path", repo.str()}, {"message", "one"}});
  EXPECT_EQ(invoke_err(host, "git_stash_push", {{"path", repo.str()}}), "No local changes to save");
  EXPECT_EQ(invoke_ok(host, "git_stash_list", {{"path", repo.str()}})["entries"].size(), 1u);
}

TEST(History, AMergeCommitShowsItsChangesAgainstTheFirstParent) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("a");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("side.txt", "from side\n");
  repo.commit_all("side");
  repo.git({"checkout", "-q", "main"});
  repo.write("main.txt", "from main\n");
  repo.commit_all("main");
  repo.git({"merge", "-q", "--no-edit", "side"});
  std::string merge = trim(repo.git({"rev-parse", "HEAD"}));
  Host host;
  std::string patch = invoke_ok(host, "git_show", {{"path", repo.str()}, {"sha", merge}})["patch"];
  EXPECT_TRUE(contains(patch, "+++ b/side.txt")) << patch;
  EXPECT_FALSE(contains(patch, "main.txt")) << patch;
  std::string one = invoke_ok(host, "git_show", {{"path", repo.str()}, {"sha", merge}, {"file", "side.txt"}})["patch"];
  EXPECT_TRUE(contains(one, "+from side")) << one;
}

}  // namespace
}  // namespace dravelo
