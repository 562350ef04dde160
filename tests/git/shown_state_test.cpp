// Commits and clicks act on what the screen showed: the result of a merge
// (never the untracked files beside it), a rename's new name after `git mv`,
// the branch and commit an amend was shown rewriting, the staged list a
// commit was decided on, the rows an action on every change was decided on
// (and nothing written since), and a branch that still exists.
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
using testing::list_rows;
using testing::Listing;
using testing::with_rows;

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

// The actions on every row of a list act on the rows shown: what a build
// wrote since, beside them or inside a listed untracked folder, is left
// alone and counted in the answer. A name that looks like a pattern stands
// for its own file only.
TEST(ShownState, AnActionOnAllRowsActsOnTheRowsShownAndLeavesWhatAppearedSince) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    const char* lists;
  };
  const Case cases[] = {
      {"commit all", "git_commit", {{"message", "m"}, {"branch", "main"}, {"staged", json::array()}}, "changes"},
      {"stage all", "git_add", json::object(), "changes"},
      {"stage all, empty files", "git_add", {{"files", json::array()}}, "changes"},
      {"discard all unstaged", "git_restore_all", json::object(), "unstaged"},
      {"discard all untracked", "git_clean", json::object(), "untracked"},
  };
  // Untracked files listed by folder, as Git lists them by default, and one by one.
  for (const char* untracked : {"normal", "all"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", untracked files " + untracked);
      GitRepo repo;
      repo.write("f.txt", "f\n");
      repo.write("dist/app.js", "built\n");
      repo.commit_all("base");
      repo.git({"config", "status.showUntrackedFiles", untracked});
      repo.write("f.txt", "edited\n");
      repo.write("[ab].txt", "pattern-like name\n");
      repo.write("gen/a.txt", "generated\n");
      Host host;
      Listing listing = list_rows(host, repo, c.lists);
      // Written by a build after the list was read: a tracked file, a file
      // beside the rows that matches the pattern-like name, and a secret in
      // the listed folder.
      repo.write("dist/app.js", "rebuilt\n");
      repo.write("a.txt", "new\n");
      repo.write("gen/.env", "TOKEN=secret\n");
      std::string base = head(repo);
      json answer = invoke_ok(host, c.command, with_rows(c.args, repo, listing));
      std::string command = c.command;
      const char* left = command == "git_restore_all" ? "1 file that appeared since was left alone."
                         : command == "git_clean"     ? "2 files that appeared since were left alone."
                                                      : "3 files that appeared since were left alone.";
      EXPECT_EQ(answer["leftAlone"], left);
      EXPECT_EQ(repo.read("dist/app.js"), "rebuilt\n");
      EXPECT_EQ(repo.read("a.txt"), "new\n");
      EXPECT_EQ(repo.read("gen/.env"), "TOKEN=secret\n");
      if (command == "git_commit") {
        EXPECT_NE(head(repo), base);
        EXPECT_EQ(committed_files(repo), "[ab].txt\nf.txt\ngen/a.txt\n");
        EXPECT_EQ(repo.git({"status", "--porcelain", "-uall"}), " M dist/app.js\n?? a.txt\n?? gen/.env\n");
      } else if (command == "git_add") {
        EXPECT_EQ(repo.git({"status", "--porcelain", "-uall"}),
                  "A  [ab].txt\n M dist/app.js\nM  f.txt\nA  gen/a.txt\n?? a.txt\n?? gen/.env\n");
      } else if (command == "git_restore_all") {
        EXPECT_EQ(repo.read("f.txt"), "f\n");
      } else {
        EXPECT_FALSE(fs::exists(repo.path() / "[ab].txt"));
        EXPECT_FALSE(fs::exists(repo.path() / "gen" / "a.txt"));
        EXPECT_EQ(repo.read("f.txt"), "edited\n");
      }

      // Read again, the list shows them, and the action reaches them.
      listing = list_rows(host, repo, c.lists);
      answer = invoke_ok(host, c.command, with_rows(c.args, repo, listing));
      EXPECT_FALSE(answer.is_object() && answer.contains("leftAlone")) << answer.dump();
      if (command == "git_clean") {
        EXPECT_FALSE(fs::exists(repo.path() / "gen")) << "an emptied folder goes";
        EXPECT_FALSE(fs::exists(repo.path() / "a.txt"));
      } else if (command == "git_restore_all") {
        EXPECT_EQ(repo.read("dist/app.js"), "built\n");
      } else if (command == "git_add") {
        EXPECT_TRUE(contains(repo.git({"status", "--porcelain"}), "A  gen/.env"));
      } else {
        EXPECT_EQ(committed_files(repo), "a.txt\ndist/app.js\ngen/.env\n");
      }
    }
}

// A file the list showed and that was saved again since: Discard all and
// Delete all keep it and name it (the others shown are discarded); when it
// is all the rows reach, nothing is done. Stage all and Commit all take it
// as it is now, as `git add` would.
TEST(ShownState, AFileSavedAgainSinceTheListIsKeptByADiscardAndStagedAsItIsNow) {
  struct Case {
    const char* command;
    const char* lists;
    const char* saved;  // a listed file saved again after the list was read
  };
  const Case cases[] = {
      {"git_restore_all", "unstaged", "f.txt"}, {"git_clean", "untracked", "notes.txt"},
      {"git_clean", "untracked", "gen/a.txt"},  {"git_add", "changes", "f.txt"},
      {"git_commit", "changes", "notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ", " + c.saved);
    GitRepo repo;
    repo.write("f.txt", "f\n");
    repo.write("g.txt", "g\n");
    repo.commit_all("base");
    repo.write("f.txt", "edited\n");
    repo.write("g.txt", "edited\n");
    repo.write("notes.txt", "notes\n");
    repo.write("other.txt", "other\n");
    repo.write("gen/a.txt", "generated\n");
    Host host;
    Listing listing = list_rows(host, repo, c.lists);
    repo.write(c.saved, "saved again\n");
    std::string command = c.command;
    json args = with_rows(command == "git_commit" ? json{{"message", "m"}} : json::object(), repo, listing);
    json answer = invoke_ok(host, c.command, args);
    if (command == "git_add" || command == "git_commit") {
      EXPECT_FALSE(answer.contains("leftAlone")) << answer.dump();
      std::string rev = command == "git_add" ? ":" : "HEAD:";
      EXPECT_EQ(repo.git({"show", rev + c.saved}), "saved again\n");
      continue;
    }
    EXPECT_EQ(repo.read(c.saved), "saved again\n");
    // A file of a listed folder is named when the file system tells that it
    // was there when the list was read (its birth time), else counted.
    std::string text = answer["leftAlone"].get<std::string>();
    if (std::string(c.saved) != "gen/a.txt") {
      EXPECT_EQ(text, "Kept " + std::string(c.saved) + ": it changed since the list was shown.");
    }
    if (command == "git_restore_all") {
      EXPECT_EQ(repo.read("g.txt"), "g\n");
    } else {
      EXPECT_FALSE(fs::exists(repo.path() / "other.txt"));
      EXPECT_EQ(fs::exists(repo.path() / "notes.txt"), std::string(c.saved) == "notes.txt");
    }
  }

  // All that the rows reach changed since: nothing is done, and said.
  GitRepo repo;
  repo.write("f.txt", "f\n");
  repo.commit_all("base");
  repo.write("f.txt", "edited\n");
  repo.write("notes.txt", "notes\n");
  Host host;
  Listing unstaged = list_rows(host, repo, "unstaged");
  Listing untracked = list_rows(host, repo, "untracked");
  repo.write("f.txt", "saved again\n");
  repo.write("notes.txt", "saved again\n");
  EXPECT_EQ(invoke_err(host, "git_restore_all", with_rows(json::object(), repo, unstaged)),
            "Nothing was discarded: f.txt has changed since the list was shown. Look at the changes again.");
  EXPECT_EQ(invoke_err(host, "git_clean", with_rows(json::object(), repo, untracked)),
            "Nothing was deleted: notes.txt has changed since the list was shown. Look at the changes again.");
  EXPECT_EQ(repo.read("f.txt"), "saved again\n");
  EXPECT_EQ(repo.read("notes.txt"), "saved again\n");
  // Rows without the time they were read cannot be told from what came since.
  // (Checked after the conflict below.)
  {
    // A file with unresolved conflicts has no single version to go back to:
    // nothing is discarded, as `git restore .` refuses.
    GitRepo merging;
    merging.write("c.txt", "base\n");
    merging.write("g.txt", "g\n");
    merging.commit_all("base");
    merging.git({"checkout", "-q", "-b", "side"});
    merging.write("c.txt", "side\n");
    merging.commit_all("side");
    merging.git({"checkout", "-q", "main"});
    merging.write("c.txt", "main\n");
    merging.commit_all("main");
    testing::git_status_code(merging.path(), {"merge", "--no-edit", "side"});
    merging.write("g.txt", "edited\n");
    Listing listing = list_rows(host, merging, "unstaged");
    EXPECT_EQ(invoke_err(host, "git_restore_all", with_rows(json::object(), merging, listing)),
              "Nothing was discarded: c.txt has unresolved conflicts. Resolve them, or abort the merge, first.");
    EXPECT_EQ(merging.read("g.txt"), "edited\n");
  }
  json bare = {{"path", repo.str()}, {"shown", {"notes.txt"}}};
  EXPECT_TRUE(contains(invoke_err(host, "git_clean", bare), "\"listedAt\"")) << invoke_err(host, "git_clean", bare);
  EXPECT_TRUE(fs::exists(repo.path() / "notes.txt"));
}

// An untracked row the user ignored since the list was read is not staged,
// as `git add` would not stage it; rows of tracked files are staged as they
// are.
TEST(ShownState, AnUntrackedRowIgnoredSinceIsLeftOut) {
  for (const char* command : {"git_add", "git_commit"}) {
    SCOPED_TRACE(command);
    GitRepo repo;
    repo.write("f.txt", "f\n");
    repo.commit_all("base");
    repo.write("f.txt", "edited\n");
    repo.write("secret.env", "TOKEN=secret\n");
    Host host;
    Listing listing = list_rows(host, repo, "changes");
    ASSERT_EQ(listing.rows, json({"f.txt", "secret.env"}));
    repo.write(".gitignore", "secret.env\n");
    json args =
        with_rows(std::string(command) == "git_commit" ? json{{"message", "m"}} : json::object(), repo, listing);
    json answer = invoke_ok(host, command, args);
    EXPECT_EQ(answer["leftAlone"], "1 file that appeared since was left alone.");
    if (std::string(command) == "git_commit") {
      EXPECT_EQ(committed_files(repo), "f.txt\n");
    } else {
      EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  f.txt\n?? .gitignore\n");
    }
    EXPECT_EQ(repo.git({"ls-files", "secret.env"}), "");
  }
}

// More rows than one argument vector holds reach Git on its standard input.
TEST(ShownState, AnActionOnAllRowsTakesMoreRowsThanACommandLineHolds) {
  GitRepo repo;
  repo.write("f.txt", "f\n");
  repo.commit_all("base");
  // 12,000 names of 180 bytes: 2 MB, past the usual limit of a command line.
  const std::string folder(170, 'd');
  for (int i = 0; i < 12000; ++i) repo.write(folder + "/" + std::to_string(i % 40) + "/" + std::to_string(i), "x\n");
  repo.git({"config", "status.showUntrackedFiles", "all"});
  Host host;
  Listing listing = list_rows(host, repo, "changes");
  ASSERT_EQ(listing.rows.size(), 12000u);
  invoke_ok(host, "git_add", with_rows(json::object(), repo, listing));
  EXPECT_EQ(split(trim(repo.git({"diff", "--cached", "--name-only"})), '\n').size(), 12000u);
  repo.git({"reset", "-q"});
  invoke_ok(host, "git_clean", with_rows(json::object(), repo, list_rows(host, repo, "untracked")));
  EXPECT_FALSE(fs::exists(repo.path() / folder));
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
