// Branches: list, clean-up candidates against a real remote, delete, create
// and checkout.
#include <gtest/gtest.h>

#include "commands/git/git_command.hpp"
#include "git_service/branches.hpp"
#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using testing::StubGit;

// The fixed names match whole and in any letter case, so "MAIN" is protected but "main2" is not.
// The current branch must match exactly: "Feature" stays unprotected while "feature" is checked
// out. An empty name is not protected even when the current branch is empty too, which is what a
// detached HEAD gives.
TEST(ProtectedBranch, Rules) {
  struct Case {
    const char* name;
    const char* current;
    bool expected;
  };
  const Case cases[] = {
      {"main", "", true},      {"MAIN", "x", true},          {"Master", "", true},
      {"hEaD", "", true},      {"feature", "feature", true}, {"Feature", "feature", false},
      {"main2", "", false},    {"mainline", "", false},      {"", "", false},
      {"\xC3\xA9", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(git::is_protected_branch(c.name, c.current), c.expected) << c.name;
}

TEST(BranchList, NamesAndCurrent) {
  GitRepo repo;
  Host host;
  testing::TempDir plain;
  EXPECT_EQ(testing::invoke_err(host, "git_branch_list", {{"path", plain.path().string()}}),
            "Not a Git repository: " + plain.path().string());
  repo.write("a", "a\n");
  repo.commit_all("init");
  // Created in reverse order, so the expected list shows sorting by name, not by creation.
  repo.git({"branch", "zeta"});
  repo.git({"branch", "alpha"});
  EXPECT_EQ(invoke_ok(host, "git_branch_list", {{"path", repo.str()}}),
            json({{"branches", {"alpha", "main", "zeta"}}, {"current", "main"}}));
  // With a detached HEAD there is no current branch; the command answers an empty string, not
  // null.
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(invoke_ok(host, "git_branch_list", {{"path", repo.str()}})["current"], "");
}

// Names ending in white space other than ASCII (an ideographic space, a line
// separator) are real, different refs: listed whole, checked out and deleted
// as themselves, never as "main".
TEST(BranchList, NamesEndingInUnicodeSpaceStayWhole) {
  GitRepo repo;
  Host host;
  repo.write("a", "a\n");
  repo.commit_all("init");
  const std::string ideographic = "main\xE3\x80\x80";  // U+3000
  const std::string line_sep = "main\xE2\x80\xA8";     // U+2028
  repo.git({"branch", ideographic});
  repo.git({"branch", line_sep});
  std::string p = repo.str();
  // After the shared "main" the bytes decide the order: E2 sorts before E3, so U+2028 comes first
  // although it was created second.
  EXPECT_EQ(invoke_ok(host, "git_branch_list", {{"path", p}}),
            json({{"branches", {"main", line_sep, ideographic}}, {"current", "main"}}));

  EXPECT_EQ(invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", ideographic}, {"listed", true}})["name"],
            ideographic);
  // HEAD is read from Git itself, so a checkout that had cut the name down to "main" would show
  // here whatever the command answered.
  EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/" + ideographic + "\n");
  EXPECT_EQ(invoke_ok(host, "git_branch_list", {{"path", p}})["current"], ideographic);
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["branch"], ideographic);
  // The current branch is protected by its whole name, not by "main".
  EXPECT_EQ(invoke_err(host, "git_branch_delete", {{"path", p}, {"name", ideographic}}),
            "Refusing to delete protected branch '" + ideographic + "'");

  // The ideographic branch has to stop being the current one first, or its deletion below would be
  // refused.
  EXPECT_EQ(invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "main"}, {"listed", true}})["name"], "main");
  EXPECT_EQ(invoke_ok(host, "git_branch_delete", {{"path", p}, {"name", line_sep}}), nullptr);
  // The ASCII spaces around the name are trimmed, the ideographic space inside it is not. Trimming
  // that as well would leave "main", which is protected, and the call would fail.
  EXPECT_EQ(invoke_ok(host, "git_branch_delete", {{"path", p}, {"name", " " + ideographic + " "}}), nullptr);
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname)", "refs/heads/"}), "refs/heads/main\n");
}

// The branches cover each combination. gone-a and gone-b are merged and lost their upstream, so
// they are in both lists; merged-local has no upstream and is only merged; unmerged has a commit
// of its own and is only stale. Master meets both conditions but is left out as a protected name.
TEST(BranchCleanup, MergedAndGoneAgainstARealRemote) {
  GitRepo remote = GitRepo::bare();
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("init");
  repo.git({"remote", "add", "origin", remote.url()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  // Pushed, tracked, then deleted on the remote: its track text says [gone].
  for (const char* b : {"gone-b", "gone-a", "Master"}) {
    repo.git({"branch", b});
    repo.git({"push", "-q", "-u", "origin", b});
  }
  repo.git({"checkout", "-q", "-b", "unmerged"});
  repo.write("u", "u\n");
  repo.commit_all("unmerged work");
  repo.git({"push", "-q", "-u", "origin", "unmerged"});
  repo.git({"checkout", "-q", "main"});
  repo.git({"branch", "merged-local"});
  // Deleted in the remote repository itself, so the local tracking refs know nothing of it until
  // the next fetch.
  remote.git({"branch", "-D", "gone-b", "gone-a", "Master", "unmerged"});
  // Without --prune the tracking refs would stay and no branch would count as gone.
  repo.git({"fetch", "-q", "--prune"});
  // The current branch is protected whatever its name.
  repo.git({"checkout", "-q", "-b", "work"});

  Host host;
  json c = invoke_ok(host, "git_branch_cleanup_candidates", {{"path", repo.str()}});
  EXPECT_EQ(c["current"], "work");
  // work points at the same commit as main and would count as merged too; being the current branch
  // keeps it out.
  EXPECT_EQ(c["merged"], json({"gone-a", "gone-b", "merged-local"}));
  EXPECT_EQ(c["stale"], json({"gone-a", "gone-b", "unmerged"}));

  testing::TempDir plain;
  EXPECT_FALSE(invoke_err(host, "git_branch_cleanup_candidates", {{"path", plain.path().string()}}).empty());
}

TEST(BranchDelete, ChecksComeBeforeGit) {
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("init");
  // Checked out under an unremarkable name, so its refusal below can only come from being the
  // current branch, while "MAIN" tests the fixed names.
  repo.git({"checkout", "-q", "-b", "current"});
  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  std::string p = repo.str();
  struct Case {
    const char* name;
    const char* error;
  };
  // Trimming comes before the checks: blanks and a tab become an empty name, and " --force" is
  // caught by its leading dash.
  const Case cases[] = {
      {"", "Branch name is empty"},        {"  \t ", "Branch name is empty"}, {"-D", "Invalid branch name"},
      {" --force", "Invalid branch name"}, {"a..b", "Invalid branch name"},   {"a b", "Invalid branch name"},
      {"a\\b", "Invalid branch name"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invoke_err(host, "git_branch_delete", {{"path", p}, {"name", c.name}}), c.error);
  // Must stay ahead of the protection cases, which do run Git queries and would fill the list.
  EXPECT_TRUE(stub.calls().empty());
  // Protection needs the current branch, read from Git; nothing is deleted.
  EXPECT_EQ(invoke_err(host, "git_branch_delete", {{"path", p}, {"name", " current "}}),
            "Refusing to delete protected branch 'current'");
  EXPECT_EQ(invoke_err(host, "git_branch_delete", {{"path", p}, {"name", "MAIN"}}),
            "Refusing to delete protected branch 'MAIN'");
  // Only the queries ran.
  for (const auto& call : stub.calls())
    EXPECT_TRUE(call[0] == "for-each-ref" || (call[0] == "branch" && call[1] == "--show-current")) << call[0];
  // main is not checked out, so Git prints it indented without a "*", and trimming leaves the bare
  // name.
  EXPECT_EQ(trim(repo.git({"branch", "--list", "main"})), "main");
}

// done sits on main's commit and counts as merged; wip has one commit that main lacks, so only a
// forced delete removes it.
TEST(BranchDelete, MergedUnmergedAndForced) {
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("init");
  repo.git({"branch", "done"});
  repo.git({"checkout", "-q", "-b", "wip"});
  repo.write("w", "w\n");
  repo.commit_all("wip");
  repo.git({"checkout", "-q", "main"});
  Host host;
  std::string p = repo.str();
  EXPECT_EQ(invoke_ok(host, "git_branch_delete", {{"path", p}, {"name", " done "}}), nullptr);
  // A null force counts as not forced, so Git's own refusal comes back.
  std::string e = invoke_err(host, "git_branch_delete", {{"path", p}, {"name", "wip"}, {"force", nullptr}});
  EXPECT_NE(e.find("not fully merged"), std::string::npos) << e;
  // Delete strips the final line feed from Git's message, unlike create.
  EXPECT_NE(e.back(), '\n');
  EXPECT_EQ(invoke_ok(host, "git_branch_delete", {{"path", p}, {"name", "wip"}, {"force", true}}), nullptr);
  EXPECT_EQ(trim(repo.git({"branch", "--format=%(refname:short)"})), "main");
}

TEST(BranchCreateAndCheckout, NamesNeverActAsOptionsOrFiles) {
  GitRepo repo;
  repo.write("a b.txt", "committed\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("init");
  // The uncommitted edits are the detector: a checkout that took a name for a file would bring
  // back the committed text.
  repo.write("a b.txt", "local change\n");
  repo.write("b.txt", "local change\n");
  Host host;
  std::string p = repo.str();

  EXPECT_EQ(invoke_ok(host, "git_branch_create", {{"path", p}, {"name", "topic"}}), json({{"name", "topic"}}));
  std::string exists = invoke_err(host, "git_branch_create", {{"path", p}, {"name", "topic"}});
  EXPECT_EQ(exists.back(), '\n');  // create reports Git's output whole
  EXPECT_EQ(invoke_err(host, "git_branch_create", {{"path", p}, {"name", "-f"}}), "Invalid branch name");

  // A name that matches a file is not a branch: the file keeps its change.
  EXPECT_FALSE(invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "a b.txt"}}).empty());
  // "b.txt" is a valid branch name, so checking the name's form is not enough: a plain "git
  // checkout b.txt" would fall back to the file and overwrite the edit.
  EXPECT_FALSE(invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "b.txt"}}).empty());
  EXPECT_EQ(repo.read("a b.txt"), "local change\n");
  EXPECT_EQ(repo.read("b.txt"), "local change\n");
  EXPECT_EQ(invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "-f"}}), "Invalid branch name");
  EXPECT_EQ(invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "x"}, {"startPoint", "--orphan"}}),
            "Invalid start point");
  EXPECT_EQ(repo.read("b.txt"), "local change\n");

  // topic points at the commit already checked out, so Git switches and carries the local edits
  // along.
  EXPECT_EQ(invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "topic"}})["name"], "topic");
  EXPECT_EQ(trim(repo.git({"branch", "--show-current"})), "topic");
  EXPECT_EQ(repo.read("b.txt"), "local change\n");
}

TEST(BranchCheckout, StartPointCreatesOrFastForwardsButNeverDropsCommits) {
  GitRepo repo;
  repo.write("a", "1\n");
  std::string first = repo.commit_all("one");
  repo.write("a", "2\n");
  std::string second = repo.commit_all("two");
  Host host;
  std::string p = repo.str();
  auto tip = [&](const std::string& b) { return trim(repo.git({"rev-parse", b})); };

  // pr does not exist yet; it is created at the first commit although main is already at the
  // second.
  invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "pr"}, {"startPoint", first}});
  EXPECT_EQ(tip("pr"), first);
  EXPECT_EQ(trim(repo.git({"branch", "--show-current"})), "pr");
  // Behind the start point: moved forward.
  invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "pr"}, {"startPoint", "main"}});
  // pr held only the first commit, which main contains, so moving it lost nothing.
  EXPECT_EQ(tip("pr"), second);
  // With commits of its own, a reset would drop them: refused, nothing moves.
  repo.write("mine", "x\n");
  // pr is still checked out, so this commit lands on it and not on main.
  std::string mine = repo.commit_all("local only");
  // Leaving pr lets the last check tell a refused checkout from one that switched branches before
  // failing.
  repo.git({"checkout", "-q", "main"});
  EXPECT_EQ(invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "pr"}, {"startPoint", first}}),
            "Branch 'pr' has commits that are not in '" + first + "'");
  EXPECT_EQ(tip("pr"), mine);
  EXPECT_EQ(trim(repo.git({"branch", "--show-current"})), "main");
}

}  // namespace
}  // namespace dravelo
