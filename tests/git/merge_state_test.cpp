// What a stopped merge, cherry-pick or revert offers: the message Git
// prepared for its commit, the conflicts still in a file before it is marked
// resolved, and no amend or fixup of the commits before it.
#include <gtest/gtest.h>

#include "git_service/staging.hpp"
#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;

json status(Host& host, const fs::path& repo) { return invoke_ok(host, "git_status", {{"path", repo.string()}}); }

// main and side each change f.txt; `git <op>` of side's commit stops on the
// conflict. "merge" merges side.
void stop_on_conflict(const GitRepo& repo, const std::string& op) {
  repo.write("f.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("f.txt", "side\n");
  repo.commit_all("side change\n\nWhy side changed it.");
  repo.git({"checkout", "-q", "main"});
  repo.write("f.txt", "main\n");
  repo.commit_all("main change");
  if (op == "revert") {
    // Reverting main's own commit over a later change to the same line.
    repo.write("f.txt", "later\n");
    repo.commit_all("later change");
    EXPECT_NE(testing::git_status_code(repo.path(), {"revert", "--no-edit", "HEAD~1"}), 0);
    return;
  }
  EXPECT_NE(testing::git_status_code(repo.path(), {op, op == "merge" ? "--no-edit" : "-x", "side"}), 0);
}

TEST(MergeState, AmendAndFixupAreRefusedWhileTheNextCommitEndsAnOperation) {
  struct Case {
    const char* op;
    const char* phrase;
    const char* abort;
  };
  for (const Case& c :
       {Case{"merge", "a merge", "git merge --abort"}, Case{"cherry-pick", "a cherry-pick", "git cherry-pick --abort"},
        Case{"revert", "a revert", "git revert --abort"}}) {
    SCOPED_TRACE(c.op);
    GitRepo repo;
    stop_on_conflict(repo, c.op);
    Host host;
    const std::string before = testing::head_commit(repo.path());
    const std::string finish = std::string(c.op) == "merge" ? "git commit" : std::string("git ") + c.op + " --continue";
    const std::string conflicted = std::string("Cannot amend the last commit: ") + c.phrase +
                                   " is in progress. Resolve and stage the conflicted files, then finish it with \"" +
                                   finish + "\", or abort it with \"" + c.abort + "\" (in the terminal).";
    EXPECT_EQ(invoke_err(host, "git_commit_amend", {{"path", repo.str()}, {"message", "m"}}), conflicted);
    repo.write("f.txt", "resolved\n");
    repo.git({"add", "f.txt"});
    const std::string resolved = std::string(c.phrase) + " is in progress. Finish it with \"" + finish +
                                 "\", or abort it with \"" + c.abort + "\" (in the terminal).";
    EXPECT_EQ(invoke_err(host, "git_commit_amend", {{"path", repo.str()}}),
              "Cannot amend the last commit: " + resolved);
    // A fixup commit would become the commit that ends it, titled "fixup!".
    EXPECT_EQ(invoke_err(host, "git_commit_fixup", {{"path", repo.str()}, {"sha", before}}),
              "Cannot create a fixup commit: " + resolved);
    EXPECT_EQ(testing::head_commit(repo.path()), before);
    EXPECT_EQ(status(host, repo.path())["operation"], c.op);
    // The commit that ends it still works.
    invoke_ok(host, "git_commit", {{"path", repo.str()}, {"message", "done"}});
    EXPECT_EQ(status(host, repo.path())["operation"], nullptr);
    invoke_ok(host, "git_commit_amend", {{"path", repo.str()}, {"message", "done, reworded"}});
  }
}

// The message is Git's MERGE_MSG as `git commit` offers it: its comment
// lines (the conflicts list) left out; a linked worktree has its own.
TEST(MergeState, StatusCarriesThePreparedMessage) {
  Host host;
  {
    GitRepo repo;
    stop_on_conflict(repo, "merge");
    json st = status(host, repo.path());
    EXPECT_EQ(st["mergeMessage"], "Merge branch 'side'");
    EXPECT_NE(repo.read(".git/MERGE_MSG").find("# Conflicts:"), std::string::npos);
  }
  {
    GitRepo repo;
    stop_on_conflict(repo, "cherry-pick");
    std::string side = trim(repo.git({"rev-parse", "side"}));
    EXPECT_EQ(status(host, repo.path())["mergeMessage"],
              "side change\n\nWhy side changed it.\n\n(cherry picked from commit " + side + ")");
  }
  {
    GitRepo repo;
    stop_on_conflict(repo, "revert");
    json st = status(host, repo.path());
    ASSERT_TRUE(st.contains("mergeMessage")) << st;
    EXPECT_TRUE(starts_with(st["mergeMessage"].get<std::string>(), "Revert \"main change\"")) << st;
  }
  {
    // A merge in a linked worktree; the main one has none.
    GitRepo repo;
    repo.write("f.txt", "base\n");
    repo.commit_all("base");
    repo.git({"branch", "side"});
    repo.git({"branch", "other"});
    fs::path linked = repo.path().parent_path() / "linked";
    repo.git({"worktree", "add", "-q", linked.string(), "other"});
    testing::write_text(linked / "f.txt", "other\n");
    testing::git(linked, {"commit", "-qam", "other change"});
    repo.git({"checkout", "-q", "side"});
    repo.write("f.txt", "side\n");
    repo.commit_all("side change");
    repo.git({"checkout", "-q", "main"});
    EXPECT_NE(testing::git_status_code(linked, {"merge", "--no-edit", "side"}), 0);
    EXPECT_EQ(status(host, linked)["mergeMessage"], "Merge branch 'side' into other");
    EXPECT_FALSE(status(host, repo.path()).contains("mergeMessage"));
  }
  GitRepo quiet;
  quiet.write("f.txt", "x\n");
  quiet.commit_all("x");
  EXPECT_FALSE(status(host, quiet.path()).contains("mergeMessage"));
}

TEST(MergeState, ConflictBlocksAreCountedAsGitWritesThem) {
  const std::string block = "<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> side\n";
  struct Case {
    std::string text;
    size_t marker_size;
    size_t blocks;
  } cases[] = {
      {"plain\n", 7, 0},
      {block, 7, 1},
      {"a\n" + block + "b\n" + block, 7, 2},
      // diff3 style, with the common ancestor's side; CRLF lines.
      {"<<<<<<< ours\r\nx\r\n||||||| base\r\ny\r\n=======\r\nz\r\n>>>>>>> theirs\r\n", 7, 1},
      // Markers of another size, not at the start of a line, or without the
      // blank after "<": no conflict.
      {"<<<<<<<< HEAD\nx\n========\ny\n>>>>>>>> side\n", 7, 0},
      {" <<<<<<< HEAD\nx\n =======\ny\n >>>>>>> side\n", 7, 0},
      {"<<<<<<<HEAD\nx\n=======\ny\n>>>>>>>side\n", 7, 0},
      // An opening marker left alone (its end deleted): no whole block.
      {"<<<<<<< HEAD\nx\n", 7, 0},
      // conflict-marker-size 9.
      {"<<<<<<<<< HEAD\nx\n=========\ny\n>>>>>>>>> side\n", 9, 1},
      {block, 9, 0},
      // A last line without a line end.
      {"<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> side", 7, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(git::count_conflict_blocks(c.text, c.marker_size), c.blocks) << c.text;

  GitRepo repo;
  stop_on_conflict(repo, "merge");
  Host host;
  auto count = [&](const std::string& file) {
    return invoke_ok(host, "git_conflict_count", {{"path", repo.str()}, {"file", file}})["conflicts"];
  };
  EXPECT_EQ(count("f.txt"), 1);
  repo.write("f.txt", "resolved\n");
  EXPECT_EQ(count("f.txt"), 0);
  // The repository's marker size, from its attributes.
  repo.write(".gitattributes", "*.md conflict-marker-size=9\n");
  repo.write("doc.md", "<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> side\n");
  EXPECT_EQ(count("doc.md"), 0);
  repo.write("doc.md", "<<<<<<<<< HEAD\nx\n=========\ny\n>>>>>>>>> side\n");
  EXPECT_EQ(count("doc.md"), 1);
  EXPECT_EQ(count("gone.txt"), 0);
  EXPECT_EQ(invoke_err(host, "git_conflict_count", {{"path", repo.str()}, {"file", "../x"}}),
            "File path must not contain ..");
}

}  // namespace
}  // namespace dravelo
