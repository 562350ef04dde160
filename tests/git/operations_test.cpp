// Operations that stop part way and wait for the user: a cherry-pick or
// revert of several commits between two of them, a bisect, a rebase stopped
// to edit a commit, and a cherry-pick that would change nothing. Each is
// named by status, guarded until it ends, and refused with what is really
// left to do.
#include <gtest/gtest.h>

#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;

json status(Host& host, const GitRepo& repo) { return invoke_ok(host, "git_status", {{"path", repo.str()}}); }

std::string short_id(const GitRepo& repo, const std::string& rev) {
  return trim(repo.git({"rev-parse", "--short=7", rev}));
}

// The commands guarded while an operation is in progress, and how each
// names itself in the refusal.
struct Guarded {
  const char* action;
  const char* command;
};
const Guarded kGuarded[] = {
    {"switch branches", "git_branch_checkout"},
    {"pull", "git_pull"},
    {"push", "git_push"},
    {"stash", "git_stash_push"},
};

json guarded_args(const GitRepo& repo, const Guarded& g) {
  json args{{"path", repo.str()}};
  if (std::string(g.command) == "git_branch_checkout") args["name"] = "side";
  return args;
}

// A sequence of three picks (or reverts) stopped at its second, whose
// conflict is resolved and committed in the app: the third is still to
// come, so the sequence is named and guarded until Git finishes it.
TEST(Operations, ASequenceStoppedPartWayIsGuardedUntilItsLastCommit) {
  struct Case {
    const char* op;
    const char* git_command;  // "cherry-pick" or "revert"
  };
  for (const Case c : {Case{"cherry-pick", "cherry-pick"}, Case{"revert", "revert"}}) {
    SCOPED_TRACE(c.op);
    GitRepo repo;
    repo.write("f.txt", "base\n");
    repo.commit_all("base");
    repo.git({"branch", "side"});
    std::vector<std::string> start;
    if (std::string(c.op) == "cherry-pick") {
      // On side: A, B (changes f.txt) and C; main changes f.txt too.
      repo.git({"checkout", "-q", "side"});
      repo.write("a.txt", "a\n");
      repo.commit_all("A");
      repo.write("f.txt", "from side\n");
      repo.commit_all("B");
      repo.write("c.txt", "c\n");
      repo.commit_all("C");
      repo.git({"checkout", "-q", "main"});
      repo.write("f.txt", "from main\n");
      repo.commit_all("main");
      start = {"cherry-pick", "side~2", "side~1", "side"};
    } else {
      // On main: A, B (changes f.txt), C, then D changes f.txt again, so
      // that reverting B conflicts. Reverted newest first: C, B, A.
      repo.write("a.txt", "a\n");
      repo.commit_all("A");
      repo.write("f.txt", "B\n");
      repo.commit_all("B");
      repo.write("c.txt", "c\n");
      repo.commit_all("C");
      repo.write("f.txt", "D\n");
      repo.commit_all("D");
      start = {"revert", "--no-edit", "HEAD~1", "HEAD~2", "HEAD~3"};
    }
    EXPECT_NE(testing::git_status_code(repo.path(), start), 0);
    Host host;
    json st = status(host, repo);
    ASSERT_EQ(st["operation"], c.op) << st;
    ASSERT_EQ(st["conflicted"], json({"f.txt"}));

    // The stopped commit is resolved and committed in the app: that ends
    // this commit of the sequence, not the sequence.
    repo.write("f.txt", "resolved\n");
    invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", {"f.txt"}}});
    invoke_ok(host, "git_commit", {{"path", repo.str()}, {"message", "resolved"}});
    EXPECT_EQ(status(host, repo)["operation"], c.op);
    const std::string before = testing::head_commit(repo.path());
    const std::string git = std::string("git ") + c.git_command;
    for (const Guarded& g : kGuarded)
      EXPECT_EQ(invoke_err(host, g.command, guarded_args(repo, g)),
                std::string("Cannot ") + g.action + ": a " + c.op +
                    " of several commits is in progress, with commits left to apply. Continue it with \"" + git +
                    " --continue\", stop it keeping the commits made so far with \"" + git +
                    " --quit\", or abort it with \"" + git + " --abort\" (in the terminal).")
          << g.command;
    EXPECT_EQ(testing::head_commit(repo.path()), before);

    // Git finishes the sequence: the last commit is applied, and the guards
    // are gone.
    repo.git({"-c", "core.editor=true", c.git_command, "--continue"});
    EXPECT_EQ(status(host, repo)["operation"], nullptr);
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), std::string(c.op) == "revert" ? "Revert \"A\"\n" : "C\n");
    invoke_ok(host, "git_branch_checkout", {{"path", repo.str()}, {"name", "side"}});
  }
}

TEST(Operations, ABisectIsShownAndGuarded) {
  GitRepo repo;
  for (const char* n : {"one", "two", "three"}) {
    repo.write("f.txt", std::string(n) + "\n");
    repo.commit_all(n);
  }
  repo.git({"branch", "side"});
  repo.git({"bisect", "start", "HEAD", "HEAD~2"});
  Host host;
  json st = status(host, repo);
  EXPECT_EQ(st["operation"], "bisect");
  const std::string before = testing::head_commit(repo.path());
  const std::string tail =
      ": a bisect is in progress. End it with \"git bisect reset\" (in the terminal), which goes back to where it "
      "started.";
  for (const Guarded& g : kGuarded)
    EXPECT_EQ(invoke_err(host, g.command, guarded_args(repo, g)), std::string("Cannot ") + g.action + tail)
        << g.command;
  // A commit would land on the detached HEAD the bisect leaves behind.
  repo.write("f.txt", "fix\n");
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", repo.str()}, {"message", "fix"}}), "Cannot commit" + tail);
  EXPECT_EQ(invoke_err(host, "git_commit_amend", {{"path", repo.str()}, {"message", "fix"}}), "Cannot commit" + tail);
  EXPECT_EQ(testing::head_commit(repo.path()), before);

  repo.git({"checkout", "-q", "--", "f.txt"});
  repo.git({"bisect", "reset"});
  EXPECT_EQ(status(host, repo)["operation"], nullptr);
  invoke_ok(host, "git_branch_checkout", {{"path", repo.str()}, {"name", "side"}});
}

// Stopped by an "edit" line, with no conflict: what is needed is to stage
// the changes and continue, which amends the commit.
TEST(Operations, ARebaseStoppedToEditSaysHowToAmend) {
  GitRepo repo;
  for (const char* n : {"one", "two", "three"}) {
    repo.write(std::string(n) + ".txt", std::string(n) + "\n");
    repo.commit_all(n);
  }
  repo.git({"-c", "sequence.editor=sed -i -e '1s/^pick/edit/'", "rebase", "-q", "-i", "HEAD~2"});
  Host host;
  ASSERT_EQ(status(host, repo)["operation"], "rebase");
  const std::string stopped = short_id(repo, "HEAD");
  const std::string refusal = "Cannot commit: the rebase stopped at commit " + stopped +
                              " so that it can be edited. Stage your changes and run \"git rebase --continue\", which "
                              "amends that commit with them and goes on, or abort the rebase with \"git rebase "
                              "--abort\" (in the terminal).";
  repo.write("two.txt", "two, edited\n");
  repo.git({"add", "two.txt"});
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", repo.str()}, {"message", "m"}}), refusal);
  EXPECT_EQ(invoke_err(host, "git_commit_amend", {{"path", repo.str()}, {"message", "m"}}), refusal);
  EXPECT_EQ(short_id(repo, "HEAD"), stopped);

  // What the refusal says works: the commit is amended and the rest replayed.
  repo.git({"-c", "core.editor=true", "rebase", "--continue"});
  EXPECT_EQ(status(host, repo)["operation"], nullptr);
  EXPECT_EQ(repo.git({"show", "HEAD~1:two.txt"}), "two, edited\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "three\n");
}

// History lists the current branch, so its Cherry-pick is offered on
// commits already there; and a commit of another branch may bring changes
// the branch already has. Neither leaves an empty pick in progress; a
// commit of the branch that was reverted since applies again.
TEST(Operations, ACherryPickThatWouldChangeNothingLeavesNothingBehind) {
  GitRepo repo;
  repo.write("wip.txt", "committed\n");
  repo.write("f.txt", "one\n");
  repo.commit_all("one");
  repo.write("f.txt", "two\n");
  repo.commit_all("two");
  // The same change made on another branch too.
  repo.git({"checkout", "-q", "-b", "other", "HEAD~1"});
  repo.write("x.txt", "x\n");
  const std::string same_change = repo.commit_all("x on other");
  repo.git({"checkout", "-q", "main"});
  repo.write("x.txt", "x\n");
  repo.commit_all("x on main");
  // Work in progress that must come through untouched.
  repo.write("wip.txt", "being edited\n");
  Host host;
  const std::string before = testing::head_commit(repo.path());

  struct Case {
    std::string sha;
    std::string error;
  };
  const std::string tail = " already on the current branch: cherry-picking it changes nothing. Nothing was changed.";
  const Case cases[] = {
      {trim(repo.git({"rev-parse", "HEAD~1"})), "Commit " + short_id(repo, "HEAD~1") + " is" + tail},
      {same_change, "The changes of commit " + short_id(repo, same_change) + " are" + tail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invoke_err(host, "git_cherry_pick", {{"path", repo.str()}, {"sha", c.sha}}), c.error);
    json st = status(host, repo);
    EXPECT_EQ(st["operation"], nullptr) << st;
    EXPECT_EQ(st["unstaged"], json({"wip.txt"}));
    EXPECT_EQ(testing::head_commit(repo.path()), before);
    EXPECT_EQ(repo.read("wip.txt"), "being edited\n");
  }
  // Everything that waits for an operation to end works at once.
  invoke_ok(host, "git_stash_push", {{"path", repo.str()}});

  // Reverted, then picked again from the branch: applied as a new commit.
  const std::string two = trim(repo.git({"rev-parse", "HEAD~1"}));
  invoke_ok(host, "git_revert", {{"path", repo.str()}, {"sha", two}});
  EXPECT_EQ(repo.read("f.txt"), "one\n");
  invoke_ok(host, "git_cherry_pick", {{"path", repo.str()}, {"sha", two}});
  EXPECT_EQ(repo.read("f.txt"), "two\n");
  EXPECT_EQ(status(host, repo)["operation"], nullptr);
}

// Only branches, tags and remote branches keep commits for the user: a stash
// entry made on top of them, or a bisect mark, goes when that work is done.
TEST(Operations, DetachedCommitsHeldOnlyByAStashOrABisectMarkAreNotLeftBehind) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit_all("one");
  repo.git({"checkout", "-q", "--detach"});
  repo.write("f.txt", "two\n");
  repo.commit_all("on a detached HEAD");
  const std::string detached = testing::head_commit(repo.path());
  repo.write("f.txt", "three\n");
  repo.git({"stash", "-q"});
  repo.git({"update-ref", "refs/bisect/bad", "HEAD"});
  Host host;
  EXPECT_EQ(invoke_err(host, "git_branch_checkout", {{"path", repo.str()}, {"name", "main"}}),
            "Checking out would leave 1 commit behind that no branch holds (" + short_id(repo, "HEAD") +
                "): HEAD is detached. Create a branch here first to keep it.");
  EXPECT_EQ(testing::head_commit(repo.path()), detached);
  // A tag keeps it.
  repo.git({"tag", "kept"});
  invoke_ok(host, "git_branch_checkout", {{"path", repo.str()}, {"name", "main"}});
}

}  // namespace
}  // namespace dravelo
