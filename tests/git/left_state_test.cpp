// What a pull, cherry-pick, revert, checkout or push that fails or is
// stopped says it left, on real repositories with a bare "server" reached
// over file:// (or a stand-in for ssh) and hooks that fail or wait to be
// stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "commands/git/git_command.hpp"
#include "git_service/git_runner.hpp"
#include "git_service/history.hpp"
#include "git_service/remotes.hpp"
#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::TempDir;

// A hook body that says it started (a file named "started" beside the
// repositories) and then waits until its run is stopped.
constexpr const char* kWaits = "WAITS";

void write_hook(const fs::path& hooks, const std::string& name, const std::string& body, const fs::path& started) {
  std::string text = body == kWaits ? ": > '" + started.string() + "'\nexec sleep 60" : body;
  fs::create_directories(hooks);
  testing::write_text(hooks / name, "#!/bin/sh\n" + text + "\n");
  ::chmod((hooks / name).c_str(), 0755);
}

// Waits for a file that another process makes; false when it has not come
// after two minutes (a fault, not a slow machine).
bool appears(const fs::path& file) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs `run` with a stop request, set once `started` exists; without a file
// to wait for, runs it to its end.
template <class T>
T run_stopped_at(const std::optional<fs::path>& started, const std::function<T(const std::atomic<bool>*)>& run) {
  std::atomic<bool> stop{false};
  if (!started) return run(&stop);
  std::optional<T> result;
  std::thread worker([&] { result.emplace(run(&stop)); });
  EXPECT_TRUE(appears(*started));
  stop = true;
  worker.join();
  return std::move(*result);
}

class StallLimit {
 public:
  explicit StallLimit(std::chrono::milliseconds limit) : old_(network_stall_limit()) { set_network_stall_limit(limit); }
  ~StallLimit() { set_network_stall_limit(old_); }

 private:
  std::chrono::milliseconds old_;
};

std::string rev(const fs::path& repo, const std::string& revision) {
  return trim(testing::git(repo, {"rev-parse", revision}));
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string porcelain(const fs::path& repo) { return testing::git(repo, {"status", "--porcelain"}); }

TEST(LeftState, AFailedOrStoppedPullSaysWhatItLeft) {
  struct Case {
    const char* name;
    const char* hook;  // a hook of the clone, or none
    std::string body;  // its script, or kWaits
    bool rebase = false;
    bool conflict = false;  // the upstream changes the clone's own file
    // The answer, whole or (`tail`) its end after Git's own report.
    std::function<std::string(const fs::path& work)> answer;
    bool tail = false;
    std::function<void(const fs::path& work, const std::string& before)> check;
  };
  auto text = [](const std::string& answer) { return [answer](const fs::path&) { return answer; }; };
  auto merge_in_progress = [](const fs::path& work, const std::string& before) {
    EXPECT_TRUE(fs::exists(work / ".git/MERGE_HEAD"));
    EXPECT_EQ(rev(work, "HEAD"), before);
  };
  auto rebase_in_progress = [](const fs::path& work, const std::string&) {
    EXPECT_TRUE(fs::exists(work / ".git/rebase-merge"));
    EXPECT_NE(testing::git_status_code(work, {"symbolic-ref", "-q", "HEAD"}), 0);
  };
  const std::vector<Case> cases = {
      {"pre-merge-commit fails: Git keeps the merge, ready to commit", "pre-merge-commit",
       "echo 'checks failed' >&2; exit 1", false, false,
       text("Not committing merge; use 'git commit' to complete the merge.\nA merge is in progress. Finish it with "
            "\"git commit\", or abort it with \"git merge --abort\" (in the terminal).\n"),
       true, merge_in_progress},
      {"pre-merge-commit stopped: the staged merge is put back", "pre-merge-commit", kWaits, false, false,
       text("Git was stopped.\nThe merge was stopped: the repository is back as it was."), false,
       [](const fs::path& work, const std::string& before) {
         EXPECT_EQ(rev(work, "HEAD"), before);
         EXPECT_FALSE(fs::exists(work / ".git/MERGE_HEAD"));
         EXPECT_EQ(porcelain(work), "");
         EXPECT_FALSE(fs::exists(work / "theirs.txt"));
       }},
      {"post-merge stopped: the merge commit was made and nothing is in progress", "post-merge", kWaits, false, false,
       [](const fs::path& work) {
         return "Git was stopped.\nThe merge was made: HEAD is now on main, at " +
                trim(testing::git(work, {"log", "-1", "--format=%h \"%s\""})) + ", but a step after it was stopped.";
       },
       false,
       [](const fs::path& work, const std::string& before) {
         EXPECT_EQ(rev(work, "HEAD^1"), before);
         EXPECT_EQ(rev(work, "HEAD^2"), rev(work, "origin/main"));
         EXPECT_FALSE(fs::exists(work / ".git/MERGE_HEAD"));
         EXPECT_EQ(porcelain(work), "");
       }},
      {"conflicting merge", nullptr, "", false, true,
       text("A merge is in progress. Resolve and stage the conflicted files, then finish it with \"git commit\", or "
            "abort it with \"git merge --abort\" (in the terminal).\n"),
       true, merge_in_progress},
      {"rebasing pull stopped in post-checkout", "post-checkout", kWaits, true, false,
       text("Git was stopped.\nA rebase is in progress. Finish it with \"git rebase --continue\", or abort it with "
            "\"git rebase --abort\" (in the terminal). Until it ends, HEAD is detached and the branch is not checked "
            "out."),
       false, rebase_in_progress},
      {"conflicting rebase", nullptr, "", true, true,
       text("A rebase is in progress. Resolve and stage the conflicted files, then finish it with \"git rebase "
            "--continue\", or abort it with \"git rebase --abort\" (in the terminal). Until it ends, HEAD is detached "
            "and the branch is not checked out.\n"),
       true, rebase_in_progress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::DivergedClone clone;
    const fs::path& work = clone.work;
    testing::git(work, {"config", "pull.rebase", c.rebase ? "true" : "false"});
    if (c.conflict) {
      GitRepo other;
      other.git({"pull", "-q", clone.remote.url(), "main"});
      other.write("ours.txt", "theirs too\n");
      other.commit_all("theirs on ours.txt");
      other.git({"push", "-q", clone.remote.url(), "main"});
    }
    const fs::path started = clone.dir.path() / "started";
    if (c.hook) write_hook(work / ".git/hooks", c.hook, c.body, started);
    const std::string before = rev(work, "HEAD");
    GitContext git;
    git::Repo repo{git, work};
    Result<GitOutput> pulled =
        run_stopped_at<Result<GitOutput>>(c.body == kWaits ? std::optional<fs::path>(started) : std::nullopt,
                                          [&](const std::atomic<bool>* stop) { return git::pull(repo, stop); });
    ASSERT_FALSE(pulled.ok());
    const std::string answer = c.answer(work);
    if (c.tail) {
      // Git's own report comes first.
      EXPECT_TRUE(ends_with(pulled.error(), answer)) << pulled.error();
      EXPECT_GT(pulled.error().size(), answer.size()) << pulled.error();
    } else {
      EXPECT_EQ(pulled.error(), answer);
    }
    c.check(work, before);
  }
}

TEST(LeftState, CherryPickRevertAndCheckoutSayWhatTheyLeft) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit_all("one");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("f.txt", "side\n");
  const std::string side = repo.commit_all("side");
  repo.git({"checkout", "-q", "main"});
  repo.write("f.txt", "main\n");
  const std::string main_change = repo.commit_all("main");
  Host host;
  const std::string p = repo.str();

  // A conflicting cherry-pick: Git's report, then what is left to do.
  std::string e = invoke_err(host, "git_cherry_pick", {{"path", p}, {"sha", side}});
  EXPECT_TRUE(starts_with(e, "Auto-merging f.txt\nCONFLICT (content): Merge conflict in f.txt")) << e;
  EXPECT_TRUE(ends_with(e,
                        "\nA cherry-pick is in progress. Resolve and stage the conflicted files, then finish it "
                        "with \"git cherry-pick --continue\", or abort it with \"git cherry-pick --abort\" (in "
                        "the terminal)."))
      << e;
  repo.git({"cherry-pick", "--abort"});

  // A revert that Git refuses before it starts: nothing changed.
  repo.write("f.txt", "being edited\n");
  e = invoke_err(host, "git_revert", {{"path", p}, {"sha", main_change}});
  EXPECT_TRUE(ends_with(e, "\nYour branch and its files were not changed.")) << e;
  EXPECT_EQ(repo.read("f.txt"), "being edited\n");
  repo.git({"checkout", "--", "f.txt"});

  // A checkout whose post-checkout hook fails has switched all the same.
  write_hook(repo.path() / ".git/hooks", "post-checkout", "echo 'post-checkout: tools missing' >&2; exit 1", {});
  e = invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "side"}});
  EXPECT_EQ(
      e,
      "Switched to branch 'side'\npost-checkout: tools missing\nThe branch was checked out: HEAD is now on side, at " +
          side.substr(0, 7) + " \"side\", but a step after it failed.\n");
  EXPECT_EQ(trim(repo.git({"branch", "--show-current"})), "side");
}

// A required smudge filter that fails on the fourth file stops the switch
// halfway: HEAD and the index stay, but files of the other branch are in the
// work tree, and the answer counts them.
TEST(LeftState, ACheckoutStoppedHalfwaySaysWhatTheWorkTreeHolds) {
  GitRepo repo;
  for (int i = 1; i <= 10; ++i) repo.write("f" + std::to_string(i) + ".txt", "main\n");
  repo.commit_all("main");
  repo.git({"checkout", "-q", "-b", "other"});
  for (int i = 1; i <= 10; ++i) repo.write("f" + std::to_string(i) + ".txt", "other\n");
  repo.write(".gitattributes", "*.txt filter=x\n");
  repo.commit_all("other");
  repo.git({"checkout", "-q", "main"});
  TempDir dir;
  const fs::path count = dir.path() / "count";
  const fs::path smudge = dir.path() / "smudge";
  testing::write_text(smudge, "#!/bin/sh\nn=$(cat '" + count.string() +
                                  "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + count.string() +
                                  "'\n[ $n -gt 3 ] && exit 1\nexec cat\n");
  ::chmod(smudge.c_str(), 0755);
  repo.git({"config", "filter.x.smudge", smudge.string()});
  repo.git({"config", "filter.x.clean", "cat"});
  repo.git({"config", "filter.x.required", "true"});
  Host host;
  std::string e = invoke_err(host, "git_branch_checkout", {{"path", repo.str()}, {"name", "other"}});
  // Three filtered files and the attributes file were written.
  EXPECT_TRUE(ends_with(e,
                        "\nThe switch stopped halfway: 4 files hold the other branch's content; HEAD is still main. "
                        "Look at the changes before going on.\n"))
      << e;
  EXPECT_EQ(e.find("were not changed"), std::string::npos) << e;
  EXPECT_EQ(trim(repo.git({"branch", "--show-current"})), "main");

  // A checkout refused before it wrote anything still says nothing changed.
  fs::remove(repo.path() / ".gitattributes");
  repo.git({"checkout", "-q", "-f", "main"});
  fs::remove(count);
  repo.git({"clean", "-qfd"});
  repo.write("f1.txt", "being edited\n");
  e = invoke_err(host, "git_branch_checkout", {{"path", repo.str()}, {"name", "other"}});
  EXPECT_TRUE(ends_with(e, "\nYour branch and its files were not changed.\n")) << e;
  EXPECT_EQ(repo.read("f1.txt"), "being edited\n");
}

// A stand-in for ssh (core.sshCommand, ssh.variant=simple) that runs the
// server's command here. `push` says what it does for a push:
// "after": the push runs, and the server's reference-transaction hook ends
// the server once the branch is updated, as a connection that dies then;
// "before": the connection goes silent before the server is reached. Either
// ends the way ssh ends when the server stops answering.
void use_fake_ssh(const fs::path& work, const fs::path& dir, const std::string& push) {
  const fs::path ssh = dir / "fake-ssh";
  const std::string timeout = "echo \"Timeout, server $1 not responding.\" >&2; exit 255";
  const std::string on_push = push == "after" ? "sh -c \"$2\"; " + timeout : timeout;
  testing::write_text(
      ssh, "#!/bin/sh\ncase \"$2\" in\n  git-receive-pack*) " + on_push + " ;;\n  *) exec sh -c \"$2\" ;;\nesac\n");
  ::chmod(ssh.c_str(), 0755);
  testing::git(work, {"config", "core.sshCommand", ssh.string()});
  testing::git(work, {"config", "ssh.variant", "simple"});
}

TEST(LeftState, APushSaysWhetherItReachedTheServer) {
  StallLimit limit(std::chrono::milliseconds(1000));
  struct Case {
    const char* name;
    const char* server_hook;  // a hook of the server, or none
    std::string body;         // its script, or kWaits
    const char* ssh = "";     // over the stand-in for ssh: "after" or "before"
    bool first_push = false;  // of a new branch, which publishes it
    bool reached = false;
    // The answer, from the server's commit before the push and the pushed one.
    std::function<std::string(const std::string& was, const std::string& pushed)> answer;
  };
  const std::string stall = stall_text(std::chrono::seconds(1));
  const std::vector<Case> cases = {
      {"the server's pre-receive refuses", "pre-receive",
       "echo 'No pushes on Fridays.' >&2; echo 'Ask the release team.' >&2; exit 1", "", false, false,
       [](const std::string&, const std::string&) {
         return std::string(
             "The server's hook refused the push (pre-receive hook declined), so the server did not take the "
             "commits. It said:\nremote: No pushes on Fridays.\nremote: Ask the release team.\n");
       }},
      {"stopped in the server's post-receive", "post-receive", kWaits, "", false, true,
       [](const std::string&, const std::string& pushed) {
         return "The push reached the server, but its hook was stopped: the server's main is at " +
                pushed.substr(0, 7) +
                " as pushed, then Git was stopped while the server's hooks ran. Pushing again is not needed.";
       }},
      {"stopped in the server's pre-receive", "pre-receive", kWaits, "", false, false,
       [](const std::string& was, const std::string&) {
         return "Git was stopped.\nThe push did not reach the server: its main is still at " + was.substr(0, 7) + ".";
       }},
      {"the connection dies once the server holds the commits", "reference-transaction",
       "[ \"$1\" = committed ] && kill -9 $PPID; exit 0", "after", false, true,
       [](const std::string&, const std::string& pushed) {
         return "The push reached the server, but its hook was stopped: the server's main is at " +
                pushed.substr(0, 7) +
                " as pushed, then the remote stopped answering while the server's hooks ran. Pushing again is not "
                "needed.";
       }},
      {"the connection goes silent before the server is reached", nullptr, "", "before", false, false,
       [&](const std::string& was, const std::string&) {
         return stall + "\nThe push did not reach the server: its main is still at " + was.substr(0, 7) + ".";
       }},
      {"a first push that goes silent", nullptr, "", "before", true, false,
       [&](const std::string&, const std::string&) {
         return stall + "\nThe push did not reach the server: it has no branch topic yet.";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo remote = GitRepo::bare();
    GitRepo seed;
    seed.write("f.txt", "base\n");
    seed.commit_all("base");
    seed.git({"push", "-q", remote.url(), "main"});
    TempDir dir;
    const fs::path work = dir.path() / "work";
    testing::git(dir.path(), {"clone", "-q", remote.url(), work.string()});
    if (*c.ssh) {
      use_fake_ssh(work, dir.path(), c.ssh);
      testing::git(work, {"remote", "set-url", "origin", "ssh://server" + remote.str()});
    }
    if (c.first_push) testing::git(work, {"checkout", "-q", "-b", "topic"});
    testing::write_text(work / "f.txt", "mine\n");
    testing::git(work, {"commit", "-qam", "mine"});
    const fs::path started = dir.path() / "started";
    if (c.server_hook) write_hook(remote.path() / "hooks", c.server_hook, c.body, started);
    const std::string was = rev(remote.path(), "main");
    const std::string pushed = rev(work, "HEAD");
    GitContext git;
    git::Repo repo{git, work};
    Result<GitOutput> push =
        run_stopped_at<Result<GitOutput>>(c.body == kWaits ? std::optional<fs::path>(started) : std::nullopt,
                                          [&](const std::atomic<bool>* stop) { return git::push(repo, stop); });
    ASSERT_FALSE(push.ok());
    EXPECT_EQ(push.error(), c.answer(was, pushed));
    const std::string branch = c.first_push ? "topic" : "main";
    std::string on_server;
    testing::git_status_code(remote.path(), {"rev-parse", "--verify", "-q", branch}, &on_server);
    EXPECT_EQ(trim(on_server) == pushed, c.reached);
  }
}

}  // namespace
}  // namespace dravelo
