// Commits and clicks act on what the screen showed: the result of a merge
// (never the untracked files beside it), a rename's new name after `git mv`,
// the branch and commit an amend was shown rewriting, the staged list a
// commit was decided on, the rows an action on every change was decided on,
// and a branch that still exists.
#include <gtest/gtest.h>

#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string head(const GitRepo& repo) { return testing::head_commit(repo.path()); }

std::string committed_files(const GitRepo& repo) { return repo.git({"show", "--name-only", "--format=", "HEAD"}); }

// A merge, cherry-pick or revert stopped on a conflict in f.txt, which is
// then resolved by keeping one side and staged, with an untracked notes file
// and an unstaged edit of another file beside it.
struct Operation {
  const char* name;
  const char* stopped;  // the Git state file while it waits
  void (*start)(const GitRepo& repo, const std::string& side);
  const char* kept;     // "--ours" or "--theirs"
  const char* parents;  // of the commit that concludes it, as "%P" counts them
};

const Operation kOperations[] = {
    {"merge keeping our side (nothing staged)", "MERGE_HEAD",
     [](const GitRepo& repo, const std::string&) {
       testing::git_status_code(repo.path(), {"merge", "--no-edit", "side"});
     },
     "--ours", "2"},
    {"cherry-pick keeping its side", "CHERRY_PICK_HEAD",
     [](const GitRepo& repo, const std::string& side) {
       testing::git_status_code(repo.path(), {"cherry-pick", side});
     },
     "--theirs", "1"},
    {"revert keeping its side", "REVERT_HEAD",
     [](const GitRepo& repo, const std::string&) {
       // Reverting main's own change of f.txt after a further edit of it.
       repo.write("f.txt", "main again\n");
       repo.commit_all("main again");
       testing::git_status_code(repo.path(), {"revert", "--no-edit", "HEAD~1"});
     },
     "--theirs", "1"},
};

TEST(ShownState, ACommitConcludingAnOperationRecordsItsResultWithoutUntrackedFiles) {
  // As the Changes view sends it with nothing staged (everything, "files"
  // absent) and as it sends it now during an operation (what is staged).
  const std::vector<std::pair<const char*, json>> calls = {
      {"files absent", json::object()},
      {"what is staged", {{"files", json::array()}, {"staged", json::array()}}},
  };
  for (const auto& op : kOperations) {
    for (const auto& [call_name, call_args] : calls) {
      SCOPED_TRACE(std::string(op.name) + ", " + call_name);
      GitRepo repo;
      repo.write("f.txt", "base\n");
      repo.write("g.txt", "g\n");
      repo.commit_all("base");
      repo.git({"checkout", "-q", "-b", "side"});
      repo.write("f.txt", "side\n");
      std::string side = repo.commit_all("side");
      repo.git({"checkout", "-q", "main"});
      repo.write("f.txt", "main\n");
      repo.commit_all("main");
      op.start(repo, side);
      ASSERT_TRUE(fs::exists(repo.path() / ".git" / op.stopped));
      repo.git({"checkout", op.kept, "--", "f.txt"});
      repo.git({"add", "f.txt"});
      repo.write("notes.txt", "private\n");
      repo.write("g.txt", "edited, not staged\n");
      Host host;
      json args = call_args;
      args["path"] = repo.str();
      args["message"] = "concluded";
      json staged = invoke_ok(host, "git_status", {{"path", repo.str()}})["staged"];
      if (args.contains("staged")) args["staged"] = staged;
      invoke_ok(host, "git_commit", args);

      EXPECT_FALSE(fs::exists(repo.path() / ".git" / op.stopped));
      EXPECT_EQ(std::to_string(split(trim(repo.git({"log", "-1", "--format=%P"})), ' ').size()), op.parents);
      EXPECT_FALSE(contains(committed_files(repo), "notes.txt")) << committed_files(repo);
      EXPECT_FALSE(contains(committed_files(repo), "g.txt")) << committed_files(repo);
      EXPECT_EQ(repo.git({"status", "--porcelain"}), " M g.txt\n?? notes.txt\n");
    }
  }
}

TEST(ShownState, ARenameMadeInTheTerminalIsStagedDiscardedAndCommittedByItsNewName) {
  struct Change {
    const char* name;
    void (*apply)(const GitRepo& repo);
    const char* staged_after;  // porcelain once the row is staged
  };
  const Change changes[] = {
      {"edited", [](const GitRepo& repo) { repo.write("b.txt", "1\n2\n3\n4\n"); }, "R  a.txt -> b.txt\n"},
      {"deleted", [](const GitRepo& repo) { fs::remove(repo.path() / "b.txt"); }, "D  a.txt\n"},
  };
  for (const auto& change : changes) {
    auto renamed = [&](GitRepo& repo) {
      repo.write("a.txt", "1\n2\n3\n");
      repo.commit_all("base");
      repo.git({"mv", "a.txt", "b.txt"});
      change.apply(repo);
    };
    const std::string row = "a.txt -> b.txt";
    {
      SCOPED_TRACE(std::string(change.name) + ", stage");
      GitRepo repo;
      renamed(repo);
      Host host;
      ASSERT_EQ(invoke_ok(host, "git_status", {{"path", repo.str()}})["unstaged"], json({row}));
      invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", {row}}});
      EXPECT_EQ(repo.git({"status", "--porcelain"}), change.staged_after);
    }
    {
      SCOPED_TRACE(std::string(change.name) + ", discard");
      GitRepo repo;
      renamed(repo);
      Host host;
      invoke_ok(host, "git_restore", {{"path", repo.str()}, {"files", {row}}});
      EXPECT_EQ(repo.git({"status", "--porcelain"}), "R  a.txt -> b.txt\n");
      EXPECT_EQ(repo.read("b.txt"), "1\n2\n3\n");
    }
    {
      SCOPED_TRACE(std::string(change.name) + ", commit naming the row");
      GitRepo repo;
      renamed(repo);
      Host host;
      invoke_ok(host, "git_commit", {{"path", repo.str()}, {"message", "moved"}, {"files", {row}}});
      EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
      EXPECT_FALSE(contains(repo.git({"ls-files"}), "a.txt"));
    }
  }
}

TEST(ShownState, AnAmendRewritesOnlyTheCommitItWasShown) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("base");
  repo.write("a.txt", "2\n");
  std::string shown = repo.commit_all("shown last");
  Host host;
  std::string p = repo.str();

  // A branch switched in the terminal: the other branch's commit stays.
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("o.txt", "o\n");
  std::string other = repo.commit_all("other work");
  std::string e =
      invoke_err(host, "git_commit_amend", {{"path", p}, {"message", "reworded"}, {"branch", "main"}, {"head", shown}});
  EXPECT_TRUE(contains(e, "Not amended: HEAD is on 'other' now, not on 'main' as shown")) << e;
  EXPECT_EQ(head(repo), other);

  // A commit made in the terminal on the same branch: named, and kept.
  repo.git({"checkout", "-q", "main"});
  repo.write("t.txt", "t\n");
  std::string terminal = repo.commit_all("made in the terminal");
  e = invoke_err(host, "git_commit_amend",
                 {{"path", p}, {"message", "reworded"}, {"branch", "main"}, {"head", shown.substr(0, 7)}});
  EXPECT_EQ(e, "Not amended: the last commit is now " + terminal.substr(0, 7) + " \"made in the terminal\", not " +
                   shown.substr(0, 7) +
                   " as shown; it was changed outside the app. Look at the last commit and try again.");
  EXPECT_EQ(head(repo), terminal);
  EXPECT_EQ(trim(repo.git({"log", "-1", "--format=%s"})), "made in the terminal");

  // What was shown is what is rewritten; callers that name nothing are not
  // asked to.
  invoke_ok(host, "git_commit_amend", {{"path", p}, {"message", "reworded"}, {"branch", "main"}, {"head", terminal}});
  EXPECT_EQ(trim(repo.git({"log", "-1", "--format=%s"})), "reworded");
  EXPECT_EQ(trim(repo.git({"rev-parse", "HEAD~1"})), shown);
  invoke_ok(host, "git_commit_amend", {{"path", p}, {"message", "again"}});
  EXPECT_EQ(trim(repo.git({"log", "-1", "--format=%s"})), "again");
}

TEST(ShownState, ACommitIsRefusedWhenTheStagedChangesAreNotThoseShown) {
  struct Case {
    const char* name;
    json shown;  // the staged rows the screen showed
    json files;  // null: everything
    void (*outside)(const GitRepo& repo);
    const char* error;  // a part of the refusal; empty: committed
  };
  const Case cases[] = {
      {"nothing shown staged, one staged outside", json::array(), nullptr,
       [](const GitRepo& repo) {
         repo.git({"add", "README.md"});
       },
       "(staged now: README.md)"},
      {"one shown staged, another staged outside",
       {"a.txt"},
       json::array(),
       [](const GitRepo& repo) {
         repo.git({"add", "README.md"});
       },
       "(staged now: README.md)"},
      {"one shown staged, unstaged outside",
       {"a.txt"},
       json::array(),
       [](const GitRepo& repo) {
         repo.git({"reset", "-q", "--", "a.txt"});
       },
       "(no longer staged: a.txt)"},
      {"as shown", {"a.txt"}, json::array(), [](const GitRepo&) {}, ""},
      {"a staged rename, as shown",
       {"a.txt", "old.txt -> moved.txt"},
       json::array(),
       [](const GitRepo& repo) {
         repo.git({"mv", "old.txt", "moved.txt"});
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("README.md", "readme\n");
    repo.write("a.txt", "a\n");
    repo.write("old.txt", "old\n");
    repo.commit_all("base");
    repo.write("README.md", "edited\n");
    repo.write("notes.txt", "untracked\n");
    if (!c.shown.empty()) {
      repo.write("a.txt", "a2\n");
      repo.git({"add", "a.txt"});
    }
    c.outside(repo);
    std::string base = head(repo);
    std::string before = repo.git({"status", "--porcelain"});
    Host host;
    json args = {{"path", repo.str()}, {"message", "m"}, {"branch", "main"}, {"staged", c.shown}};
    if (!c.files.is_null()) args["files"] = c.files;
    if (std::string(c.error).empty()) {
      invoke_ok(host, "git_commit", args);
      EXPECT_NE(head(repo), base);
      continue;
    }
    std::string e = invoke_err(host, "git_commit", args);
    EXPECT_TRUE(starts_with(e, "Not committed: the staged changes were changed outside the app since they were shown"))
        << e;
    EXPECT_TRUE(contains(e, c.error)) << e;
    EXPECT_EQ(head(repo), base);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), before);
  }
}

// The actions on every row of a list carry the rows shown: a file a build
// changed or wrote since (dist/ is a folder the watcher passes over) is
// named, and nothing is committed, staged, discarded or deleted.
TEST(ShownState, AnActionOnAllRowsNeverReachesAFileTheListDidNotShow) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    json shown;        // the rows the list showed
    const char* file;  // written outside since, not shown
  };
  const Case cases[] = {
      {"commit all",
       "git_commit",
       {{"message", "m"}, {"branch", "main"}, {"staged", json::array()}},
       {"f.txt", "notes.txt"},
       "dist/app.js"},
      {"commit all, a new file",
       "git_commit",
       {{"message", "m"}, {"staged", json::array()}},
       {"f.txt", "notes.txt"},
       "dist/new-chunk.js"},
      {"stage all", "git_add", json::object(), {"f.txt", "notes.txt"}, "dist/app.js"},
      {"stage all, a new file", "git_add", {{"files", json::array()}}, {"f.txt", "notes.txt"}, "dist/new-chunk.js"},
      {"discard all unstaged", "git_restore_all", json::object(), {"f.txt"}, "dist/app.js"},
      {"discard all untracked", "git_clean", json::object(), {"notes.txt"}, "dist/new-chunk.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("f.txt", "f\n");
    repo.write("dist/app.js", "built\n");
    repo.commit_all("base");
    repo.write("f.txt", "edited\n");
    repo.write("notes.txt", "notes\n");
    Host host;
    json args = c.args;
    args["path"] = repo.str();
    args["shown"] = c.shown;
    repo.write(c.file, "rebuilt\n");
    std::string base = head(repo);
    std::string before = repo.git({"status", "--porcelain"});
    std::string e = invoke_err(host, c.command, args);
    EXPECT_TRUE(contains(e, std::string(c.file) + " changed since the list was shown")) << e;
    EXPECT_EQ(head(repo), base);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), before);
    EXPECT_EQ(repo.read(c.file), "rebuilt\n");
    EXPECT_EQ(repo.read("f.txt"), "edited\n");
    EXPECT_TRUE(fs::exists(repo.path() / "notes.txt"));

    // Shown again as the status has it now, the action goes ahead.
    json listed = invoke_ok(host, "git_status", {{"path", repo.str()}});
    std::string command = c.command;
    json rows = json::array();
    if (command != "git_clean")
      for (const auto& row : listed["unstaged"]) rows.push_back(row);
    if (command != "git_restore_all")
      for (const auto& row : listed["untracked"]) rows.push_back(row);
    args["shown"] = rows;
    invoke_ok(host, c.command, args);
    if (command == "git_commit") {
      EXPECT_TRUE(contains(committed_files(repo), c.file));
    } else if (command == "git_clean") {
      EXPECT_FALSE(fs::exists(repo.path() / c.file));
    } else if (command == "git_restore_all") {
      EXPECT_EQ(repo.read(c.file), "built\n");
    } else if (command == "git_add") {
      EXPECT_TRUE(contains(repo.git({"diff", "--cached", "--name-only"}), c.file));
    }
  }
}

TEST(ShownState, ABranchDeletedOutsideIsNamedWhenClicked) {
  GitRepo remote = GitRepo::bare();
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.git({"branch", "topic"});
  repo.git({"remote", "add", "origin", remote.url()});
  repo.git({"push", "-q", "origin", "main", "topic"});
  repo.git({"fetch", "-q", "origin"});
  repo.git({"branch", "-D", "topic"});
  Host host;
  std::string p = repo.str();
  // Not made again from origin/topic, which a plain checkout would do.
  EXPECT_EQ(invoke_err(host, "git_branch_checkout", {{"path", p}, {"name", "topic"}, {"listed", true}}),
            "Branch 'topic' was deleted outside the program.");
  EXPECT_EQ(trim(repo.git({"branch", "--show-current"})), "main");
  EXPECT_EQ(trim(repo.git({"branch", "--list", "topic"})), "");
  repo.git({"branch", "topic"});
  invoke_ok(host, "git_branch_checkout", {{"path", p}, {"name", "topic"}, {"listed", true}});
  EXPECT_EQ(trim(repo.git({"branch", "--show-current"})), "topic");
}

}  // namespace
}  // namespace dravelo
