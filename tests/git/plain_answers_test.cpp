// Answers in the host's own words where Git's text would not help someone
// new to it: a pull with nothing to pull from, branches and tags before the
// first commit, a merge reverted, repositories kept by "Remove untracked",
// and a stash that cannot be applied over local changes.
#include <gtest/gtest.h>

#include "git_service/remotes.hpp"
#include "git_test_util.hpp"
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

TEST(PlainAnswers, PullWithNothingToPullFrom) {
  GitRepo remote = GitRepo::bare();
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("init");
  Host host;
  std::string p = repo.str();
  EXPECT_EQ(invoke_err(host, "git_pull", {{"path", p}}),
            "This repository has no remote to pull from. Add a remote first.");
  // A remote, but the branch was never pushed: no upstream.
  repo.git({"remote", "add", "origin", remote.url()});
  const std::string no_upstream =
      "Branch 'main' has no upstream branch to pull from: it was never pushed, or it does not track a remote "
      "branch. Push it first, which publishes it and makes the pushed branch its upstream.";
  EXPECT_EQ(invoke_err(host, "git_pull", {{"path", p}}), no_upstream);
  // Once pushed from the window, the pull works.
  invoke_ok(host, "git_push", {{"path", p}});
  EXPECT_TRUE(invoke_ok(host, "git_pull", {{"path", p}}).contains("summary"));
  // The upstream setting removed in the terminal: the same plain answer.
  repo.git({"branch", "--unset-upstream"});
  EXPECT_EQ(invoke_err(host, "git_pull", {{"path", p}}), no_upstream);
}

TEST(PlainAnswers, BranchesAndTagsBeforeTheFirstCommit) {
  GitRepo repo;
  Host host;
  std::string p = repo.str();
  struct Case {
    const char* command;
    json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"git_branch_create",
       {{"path", p}, {"name", "feature"}},
       "Cannot create branch 'feature': this repository has no commit yet, and a branch starts at a commit. Make "
       "the first commit, then create the branch."},
      {"git_tag_create",
       {{"path", p}, {"name", "v1"}},
       "Cannot create tag 'v1': this repository has no commit yet, and a tag marks a commit. Make the first "
       "commit, then create the tag."},
      {"git_tag_create",
       {{"path", p}, {"name", "v2"}, {"message", "first release"}},
       "Cannot create tag 'v2': this repository has no commit yet, and a tag marks a commit. Make the first "
       "commit, then create the tag."},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke_err(host, c.command, c.args), c.expected) << c.command;
  // With a commit the same calls work, and other refusals keep Git's words.
  repo.write("a", "a\n");
  repo.commit_all("init");
  for (const auto& c : cases) invoke_ok(host, c.command, c.args);
  EXPECT_NE(invoke_err(host, "git_branch_create", {{"path", p}, {"name", "feature"}}).find("already exists"),
            std::string::npos);
}

TEST(PlainAnswers, AMergeIsRevertedAgainstItsFirstParent) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("topic.txt", "topic\n");
  std::string topic = repo.commit_all("topic work");
  repo.git({"checkout", "-q", "main"});
  repo.write("main.txt", "main\n");
  std::string before_merge = repo.commit_all("main work");
  repo.git({"merge", "-q", "--no-ff", "-m", "Merge topic", "topic"});
  std::string merge = trim(repo.git({"rev-parse", "HEAD"}));
  Host host;
  std::string p = repo.str();

  // The diff shown says it is a merge; an ordinary commit's does not.
  json shown = invoke_ok(host, "git_show", {{"path", p}, {"sha", merge}});
  EXPECT_EQ(shown["merge"], true);
  EXPECT_NE(shown["patch"].get<std::string>().find("topic.txt"), std::string::npos);
  EXPECT_FALSE(invoke_ok(host, "git_show", {{"path", p}, {"sha", topic}}).contains("merge"));

  invoke_ok(host, "git_revert", {{"path", p}, {"sha", merge}});
  // What the merge brought in is gone; the branch's own work stays.
  EXPECT_FALSE(fs::exists(repo.path() / "topic.txt"));
  EXPECT_TRUE(fs::exists(repo.path() / "main.txt"));
  EXPECT_EQ(trim(repo.git({"rev-parse", "HEAD^"})), merge);
  EXPECT_EQ(repo.git({"diff", before_merge, "HEAD", "--"}), "");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(PlainAnswers, RemoveUntrackedKeepsRepositoriesAndSaysSo) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit_all("init");
  // A linked working tree and a clone of something else at the top.
  repo.git({"worktree", "add", "-q", "-b", "side", "wt"});
  testing::git(repo.path(), {"init", "-q", "-b", "main", "other"});
  repo.write("junk.txt", "junk\n");
  repo.write("build/out.o", "o\n");
  Host host;
  std::string p = repo.str();

  json kept = invoke_ok(host, "git_clean", {{"path", p}});
  EXPECT_EQ(kept["kept"], json({"other", "wt"}));
  EXPECT_EQ(kept["summary"],
            "Untracked files removed. Kept 'wt' (a working tree of this repository) and 'other' (a separate Git "
            "repository): Git never deletes a repository as untracked files. Delete it yourself if it is no longer "
            "needed (a working tree with \"git worktree remove\").");
  EXPECT_FALSE(fs::exists(repo.path() / "junk.txt"));
  EXPECT_FALSE(fs::exists(repo.path() / "build"));
  EXPECT_TRUE(fs::exists(repo.path() / "wt" / "f.txt"));
  EXPECT_TRUE(fs::exists(repo.path() / "other" / ".git"));

  // Nothing else to delete: still a success that names them.
  EXPECT_EQ(invoke_ok(host, "git_clean", {{"path", p}})["kept"], json({"other", "wt"}));
  // Named files with a repository among them: the others go, the answer says why one stayed.
  repo.write("junk2.txt", "junk\n");
  json named = invoke_ok(host, "git_clean", {{"path", p}, {"files", {"junk2.txt", "wt/"}}});
  EXPECT_EQ(named["kept"], json({"wt"}));
  EXPECT_FALSE(fs::exists(repo.path() / "junk2.txt"));
  // Only a repository named: nothing done, which is a failure.
  EXPECT_NE(invoke_err(host, "git_clean", {{"path", p}, {"files", {"other/"}}}).find("Not deleted: 'other'"),
            std::string::npos);

  // Without any repository inside, the answer is null as ever.
  fs::remove_all(repo.path() / "other");
  repo.git({"worktree", "remove", "wt"});
  repo.write("junk.txt", "junk\n");
  EXPECT_TRUE(invoke_ok(host, "git_clean", {{"path", p}}).is_null());
}

TEST(PlainAnswers, AStashOverLocalChangesSaysWhyFirst) {
  GitRepo repo;
  repo.write("README.md", "one\n");
  repo.write("notes.txt", "n\n");
  repo.commit_all("init");
  Host host;
  std::string p = repo.str();
  repo.write("README.md", "stashed\n");
  repo.write("notes.txt", "stashed\n");
  invoke_ok(host, "git_stash_push", {{"path", p}});
  repo.write("README.md", "local\n");
  repo.write("notes.txt", "local\n");

  struct Case {
    const char* command;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"git_stash_pop",
            "Your local changes to README.md and notes.txt would be overwritten by the stash. Nothing was changed "
            "and the stash entry is kept: commit or discard those changes first, then pop it again."},
           {"git_stash_apply",
            "Your local changes to README.md and notes.txt would be overwritten by the stash. Nothing was "
            "changed: commit or discard those changes first, then apply it again."},
       }) {
    EXPECT_EQ(invoke_err(host, c.command, {{"path", p}, {"index", 0}}), c.expected) << c.command;
    EXPECT_EQ(repo.read("README.md"), "local\n");
    EXPECT_EQ(trim(repo.git({"stash", "list", "--format=%gd"})), "stash@{0}");
  }

  // A stash with an untracked file that is now in the way.
  repo.git({"checkout", "-q", "--", "."});
  repo.git({"stash", "drop", "-q"});
  repo.write("new.txt", "stashed\n");
  repo.git({"stash", "push", "-q", "-u"});
  repo.write("new.txt", "mine\n");
  std::string e = invoke_err(host, "git_stash_pop", {{"path", p}, {"index", 0}});
  EXPECT_EQ(e,
            "The untracked file new.txt is in the way of the stash, which holds a file of that name. The stash "
            "entry is kept. Move or delete it first, then pop it again.");
  EXPECT_EQ(repo.read("new.txt"), "mine\n");
}

// A branch without upstream: a push publishes it only where the remote has
// no branch of that name with other commits, and a branch without commits
// has nothing to push. Each case says what works, and what it says works.
TEST(PlainAnswers, PullWithoutUpstreamSaysWhatWorks) {
  const std::string push_first =
      "Branch 'main' has no upstream branch to pull from: it was never pushed, or it does not track a remote "
      "branch. Push it first, which publishes it and makes the pushed branch its upstream.";
  Host host;
  {
    SCOPED_TRACE("no commit, nothing at the remote");
    GitRepo remote = GitRepo::bare();
    GitRepo repo;
    repo.git({"remote", "add", "origin", remote.url()});
    EXPECT_EQ(invoke_err(host, "git_pull", {{"path", repo.str()}}),
              "Branch 'main' has no commit yet, so there is nothing to pull into or push. Make the first commit, "
              "then push it, which publishes the branch and makes the pushed branch its upstream.");
    repo.write("a", "a\n");
    invoke_ok(host, "git_commit", {{"path", repo.str()}, {"message", "first"}});
    EXPECT_EQ(invoke_err(host, "git_pull", {{"path", repo.str()}}), push_first);
    invoke_ok(host, "git_push", {{"path", repo.str()}});
    invoke_ok(host, "git_pull", {{"path", repo.str()}});
  }
  GitRepo remote = GitRepo::bare();
  GitRepo seed;
  seed.write("theirs.txt", "theirs\n");
  seed.commit_all("theirs");
  seed.git({"push", "-q", remote.url(), "main"});
  {
    SCOPED_TRACE("no commit, the remote has the branch");
    GitRepo repo;
    repo.git({"remote", "add", "origin", remote.url()});
    EXPECT_EQ(invoke_err(host, "git_pull", {{"path", repo.str()}}),
              "Branch 'main' has no commit yet, and origin already has a branch 'main'. Get it with \"git pull "
              "origin main\" and make it the upstream with \"git branch --set-upstream-to=origin/main\" (in the "
              "terminal); then pulling works here.");
    repo.git({"pull", "-q", "origin", "main"});
    repo.git({"branch", "--set-upstream-to=origin/main"});
    invoke_ok(host, "git_pull", {{"path", repo.str()}});
  }
  {
    SCOPED_TRACE("commits of its own, the remote's branch has others");
    // A branch started here while a teammate pushed one of the same name.
    GitRepo mate;
    mate.git({"pull", "-q", remote.url(), "main"});
    mate.git({"checkout", "-q", "-b", "topic"});
    mate.write("mate.txt", "mate\n");
    mate.commit_all("the mate's topic work");
    mate.git({"push", "-q", remote.url(), "topic"});
    TempDir dir;
    fs::path work = dir.path() / "work";
    testing::git(dir.path(), {"clone", "-q", remote.url(), work.string()});
    testing::git(work, {"checkout", "-q", "--no-track", "-b", "topic", "origin/main"});
    testing::write_text(work / "ours.txt", "ours\n");
    testing::git(work, {"add", "ours.txt"});
    testing::git(work, {"commit", "-qm", "ours"});
    const std::string refused =
        "Branch 'topic' has no upstream branch, and origin already has a branch 'topic' with commits this one "
        "does not have, so a push would be refused. Make that branch its upstream with \"git fetch origin\" and "
        "\"git branch --set-upstream-to=origin/topic\" (in the terminal), then pull.";
    EXPECT_EQ(invoke_err(host, "git_pull", {{"path", work.string()}}), refused);
    EXPECT_NE(invoke_err(host, "git_push", {{"path", work.string()}}).find("pull first"), std::string::npos);
    // Known from the last fetch alone when the remote cannot be asked.
    testing::git(work, {"remote", "set-url", "origin", "/nonexistent/remote.git"});
    EXPECT_EQ(invoke_err(host, "git_pull", {{"path", work.string()}}), refused);
    testing::git(work, {"remote", "set-url", "origin", remote.url()});
    // What it says works: the pull merges the mate's work, and the push goes.
    testing::git(work, {"fetch", "-q", "origin"});
    testing::git(work, {"branch", "--set-upstream-to=origin/topic"});
    invoke_ok(host, "git_pull", {{"path", work.string()}});
    EXPECT_TRUE(fs::exists(work / "mate.txt"));
    invoke_ok(host, "git_push", {{"path", work.string()}});
  }
  {
    SCOPED_TRACE("the remote's branch is behind this one: a push works");
    GitRepo repo;
    repo.git({"remote", "add", "origin", remote.url()});
    repo.git({"pull", "-q", "origin", "main"});
    repo.write("more.txt", "more\n");
    repo.commit_all("more");
    EXPECT_EQ(invoke_err(host, "git_pull", {{"path", repo.str()}}), push_first);
    invoke_ok(host, "git_push", {{"path", repo.str()}});
  }
}

// A push refused because the remote's branch moved on says so first, in
// one sentence, with Git's report after it; other refusals keep Git's words.
TEST(PlainAnswers, APushBehindTheRemoteSaysPullFirst) {
  GitRepo remote = GitRepo::bare();
  GitRepo seed;
  seed.write("f.txt", "base\n");
  seed.commit_all("base");
  seed.git({"push", "-q", remote.url(), "main"});
  TempDir dir;
  fs::path work = dir.path() / "work";
  testing::git(dir.path(), {"clone", "-q", remote.url(), work.string()});
  seed.write("theirs.txt", "theirs\n");
  seed.commit_all("theirs");
  seed.git({"push", "-q", remote.url(), "main"});
  testing::write_text(work / "ours.txt", "ours\n");
  testing::git(work, {"add", "ours.txt"});
  testing::git(work, {"commit", "-qm", "ours"});
  Host host;
  struct Case {
    const char* name;
    bool fetched;  // the remote's commits known here: Git says "non-fast-forward"
  };
  for (const Case& c : {Case{"fetch first", false}, Case{"non-fast-forward", true}}) {
    SCOPED_TRACE(c.name);
    if (c.fetched) testing::git(work, {"fetch", "-q"});
    std::string e = invoke_err(host, "git_push", {{"path", work.string()}});
    EXPECT_TRUE(starts_with(e, "The remote has commits you do not have: pull first.\n\n")) << e;
    EXPECT_NE(e.find(std::string("(") + c.name + ")"), std::string::npos) << e;
  }
  // The pull it points to works, and then the push.
  invoke_ok(host, "git_pull", {{"path", work.string()}});
  invoke_ok(host, "git_push", {{"path", work.string()}});
  // A refusal of another kind: Git's report alone.
  remote.git({"config", "receive.denyDeletes", "true"});
  testing::git(work, {"config", "remote.origin.push", ":refs/heads/main"});
  std::string e = invoke_err(host, "git_push", {{"path", work.string()}});
  EXPECT_EQ(e.find("pull first"), std::string::npos) << e;
}

// A push refused after an amend of a pushed commit: the remote's tip is the
// commit the amend replaced, not work of someone else, so pulling is not the
// way; once the remote holds a commit this branch never had, it is again.
TEST(PlainAnswers, APushAfterAnAmendOfAPushedCommitSaysTheHistoryWasRewritten) {
  GitRepo remote = GitRepo::bare();
  GitRepo seed;
  seed.write("f.txt", "base\n");
  seed.commit_all("base");
  seed.git({"push", "-q", remote.url(), "main"});
  TempDir dir;
  fs::path work = dir.path() / "work";
  testing::git(dir.path(), {"clone", "-q", remote.url(), work.string()});
  testing::write_text(work / "ours.txt", "ours\n");
  testing::git(work, {"add", "ours.txt"});
  testing::git(work, {"commit", "-qm", "ours"});
  Host host;
  invoke_ok(host, "git_push", {{"path", work.string()}});
  testing::write_text(work / "ours.txt", "ours, amended\n");
  testing::git(work, {"add", "ours.txt"});
  invoke_ok(host, "git_commit_amend", {{"path", work.string()}, {"message", "ours, amended"}});
  std::string e = invoke_err(host, "git_push", {{"path", work.string()}});
  EXPECT_TRUE(starts_with(e, std::string(git::kRewrittenHistoryText) + "\n\n")) << e;
  EXPECT_NE(e.find("(non-fast-forward)"), std::string::npos) << e;
  // A rebase that dropped the pushed commit reads the same.
  testing::git(work, {"reset", "-q", "--hard", "HEAD~1"});
  e = invoke_err(host, "git_push", {{"path", work.string()}});
  EXPECT_TRUE(starts_with(e, git::kRewrittenHistoryText)) << e;

  // A teammate builds on the pushed commit: the remote now has work of theirs.
  GitRepo mate;
  mate.git({"pull", "-q", remote.url(), "main"});
  mate.write("mate.txt", "mate\n");
  mate.commit_all("mate");
  mate.git({"push", "-q", remote.url(), "main"});
  for (bool fetched : {false, true}) {
    SCOPED_TRACE(fetched ? "fetched" : "not fetched");
    if (fetched) testing::git(work, {"fetch", "-q"});
    e = invoke_err(host, "git_push", {{"path", work.string()}});
    EXPECT_TRUE(starts_with(e, "The remote has commits you do not have: pull first.\n\n")) << e;
  }
}

// A machine with no Git identity: the first commit says in one sentence what
// Git needs, nothing is left staged for it, and once the name and email are
// set (as the Developer tab sets them, globally) the same commit works.
TEST(PlainAnswers, ACommitWithoutIdentitySaysWhatGitNeeds) {
  GitRepo repo;
  TempDir home;
  testing::write_text(home.path() / ".gitconfig", "");
  ScopedEnv env("GIT_CONFIG_GLOBAL", (home.path() / ".gitconfig").string());
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"})
    env.unset(name);
  repo.git({"config", "--unset", "user.name"});
  repo.git({"config", "--unset", "user.email"});
  // Git would otherwise make one up from the machine's names where it can.
  repo.git({"config", "user.useConfigOnly", "true"});
  repo.write("a.txt", "a\n");
  Host host;
  const std::string p = repo.str();
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", p}, {"message", "first"}}),
            "Git needs your name and email before the first commit.");
  EXPECT_EQ(trim(repo.git({"status", "--porcelain"})), "?? a.txt");

  invoke_ok(host, "dev_git_config_set", {{"key", "user.name"}, {"value", "New Person"}, {"scope", "global"}});
  invoke_ok(host, "dev_git_config_set", {{"key", "user.email"}, {"value", "new@example.com"}, {"scope", "global"}});
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "first"}});
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae>"}), "New Person <new@example.com>\n");
  // Other failures keep their own words.
  repo.git({"config", "--global", "--unset", "user.email"});
  repo.write("a.txt", "b\n");
  // With a commit in the repository the sentence is not about the first one.
  const std::string head = trim(repo.git({"rev-parse", "HEAD"}));
  EXPECT_EQ(invoke_err(host, "git_commit_amend", {{"path", p}, {"message", "again"}}),
            "Git needs your name and email before committing.");
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", p}, {"message", "second"}}),
            "Git needs your name and email before committing.");
  repo.git({"add", "a.txt"});
  EXPECT_EQ(invoke_err(host, "git_commit_fixup", {{"path", p}, {"sha", head}}),
            "Git needs your name and email before committing.");
  repo.git({"reset", "-q"});
  repo.git({"config", "--global", "user.email", "new@example.com"});
  testing::write_text(repo.path() / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho 'hook said no' >&2\nexit 1\n");
  fs::permissions(repo.path() / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", p}, {"message", "second"}}), "hook said no\n");
}

}  // namespace
}  // namespace dravelo
