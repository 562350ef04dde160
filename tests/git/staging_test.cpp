// Staging and discard, files and single hunks.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>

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
using testing::StubGit;
using Args = std::vector<std::string>;

json status(Host& host, const GitRepo& repo) { return invoke_ok(host, "git_status", {{"path", repo.str()}}); }

TEST(Staging, ArgumentListsAndEmptyLists) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  Host host;
  // The checks before unstaging and discarding see a staged change and a
  // tracked file.
  // No status.showUntrackedFiles: untracked files are listed, so staging
  // everything stages them too.
  StubGit stub("case \"$1\" in diff|config) exit 1;; ls-files) printf 'a.txt\\0'; exit 0;; esac", false, 0);
  testing::use_git_program(host, stub.path());
  std::string p = repo.str();
  const Args staged_check{"diff", "--cached", "--quiet", "--no-renames", "--", ":(literal)a.txt"};
  const Args untracked_mode{"config", "--get", "status.showUntrackedFiles"};
  struct Case {
    const char* command;
    json args;
    std::vector<Args> calls;
  };
  const Case cases[] = {
      {"git_add", {{"path", p}}, {untracked_mode, {"add", "-A"}}},
      {"git_add", {{"path", p}, {"files", json::array()}}, {untracked_mode, {"add", "-A"}}},
      {"git_add", {{"path", p}, {"files", nullptr}}, {untracked_mode, {"add", "-A"}}},
      {"git_add", {{"path", p}, {"files", {"-A", "a.txt"}}}, {{"add", "--", ":(literal)-A", ":(literal)a.txt"}}},
      {"git_reset", {{"path", p}, {"files", json::array()}}, {}},
      {"git_reset", {{"path", p}, {"files", {"a.txt"}}}, {staged_check, {"reset", "HEAD", "--", ":(literal)a.txt"}}},
      {"git_restore", {{"path", p}, {"files", json::array()}, {"staged", true}}, {}},
      {"git_restore",
       {{"path", p}, {"files", {"a.txt"}}},
       {{"ls-files", "-z", "--", ":(literal)a.txt"}, {"restore", "--", ":(literal)a.txt"}}},
      {"git_restore",
       {{"path", p}, {"files", {"a.txt"}}, {"staged", true}},
       {staged_check, {"restore", "--staged", "--", ":(literal)a.txt"}}},
      {"git_restore_all", {{"path", p}, {"staged", nullptr}}, {{"restore", "."}}},
      {"git_restore_all", {{"path", p}, {"staged", true}}, {{"restore", "--staged", "."}}},
      // Cleaning everything then looks for nested repositories it kept.
      {"git_clean",
       {{"path", p}},
       {{"clean", "-fd"}, {"ls-files", "-z", "--others", "--exclude-standard", "--directory"}}},
      {"git_clean", {{"path", p}, {"files", {"x y"}}}, {{"clean", "-fd", "--", ":(literal)x y"}}},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(invoke_ok(host, c.command, c.args), nullptr) << c.command << " " << c.args.dump();
    auto calls = stub.calls();
    std::vector<Args> fresh(calls.begin() + static_cast<long>(seen), calls.end());
    EXPECT_EQ(fresh, c.calls) << c.command << " " << c.args.dump();
    seen = calls.size();
  }
  EXPECT_EQ(invoke_err(host, "git_reset", {{"path", p}}),
            "invalid args `files` for command `git_reset`: command git_reset missing required key files");
  for (const char* command :
       {"git_add", "git_reset", "git_restore", "git_restore_all", "git_clean", "git_apply_cached"})
    EXPECT_EQ(invoke_err(host, command, {{"path", p + "/../x"}, {"files", {"a"}}, {"patch", ""}}),
              "Path must not contain .. segments")
        << command;
  EXPECT_EQ(stub.calls().size(), seen);
}

TEST(Staging, FilesMoveBetweenTreeAndIndex) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("init");
  repo.write("a.txt", "a2\n");
  repo.write("b.txt", "b2\n");
  repo.write("junk/x.tmp", "x\n");
  repo.write("keep.tmp", "k\n");
  Host host;
  std::string p = repo.str();

  invoke_ok(host, "git_add", {{"path", p}, {"files", {"a.txt"}}});
  EXPECT_EQ(status(host, repo)["staged"], json({"a.txt"}));
  invoke_ok(host, "git_reset", {{"path", p}, {"files", {"a.txt"}}});
  EXPECT_EQ(status(host, repo)["staged"], json::array());

  invoke_ok(host, "git_restore", {{"path", p}, {"files", {"b.txt"}}});
  EXPECT_EQ(repo.read("b.txt"), "b\n");
  invoke_ok(host, "git_add", {{"path", p}});
  invoke_ok(host, "git_restore_all", {{"path", p}, {"staged", true}});
  json s = status(host, repo);
  EXPECT_EQ(s["staged"], json::array());
  EXPECT_EQ(repo.read("a.txt"), "a2\n");  // unstaging leaves the file alone
  invoke_ok(host, "git_restore_all", {{"path", p}});
  EXPECT_EQ(repo.read("a.txt"), "a\n");

  invoke_ok(host, "git_clean", {{"path", p}, {"files", {"keep.tmp"}}});
  EXPECT_FALSE(fs::exists(repo.path() / "keep.tmp"));
  EXPECT_TRUE(fs::exists(repo.path() / "junk/x.tmp"));
  invoke_ok(host, "git_clean", {{"path", p}});
  EXPECT_FALSE(fs::exists(repo.path() / "junk"));

  std::string e = invoke_err(host, "git_add", {{"path", p}, {"files", {"missing.txt"}}});
  EXPECT_NE(e.find("missing.txt"), std::string::npos);
  EXPECT_NE(e.back(), '\n');
}

// Twenty numbered lines, with lines 2 and 19 changed: two hunks.
std::string lines(bool changed) {
  std::string out;
  for (int i = 1; i <= 20; ++i)
    out += ((changed && (i == 2 || i == 19)) ? "changed " : "line ") + std::to_string(i) + "\n";
  return out;
}

// The first hunk of a file's patch, with the file headers.
std::string first_hunk(const std::string& patch) {
  size_t first = patch.find("\n@@");
  size_t second = patch.find("\n@@", first + 1);
  return patch.substr(0, second == std::string::npos ? patch.size() : second + 1);
}

TEST(ApplyCached, HunkStagedUnstagedAndDiscarded) {
  GitRepo repo;
  repo.write("f.txt", lines(false));
  repo.commit_all("init");
  repo.write("f.txt", lines(true));
  Host host;
  std::string p = repo.str();
  auto diff = [&](const char* kind) {
    return invoke_ok(host, "git_diff", {{"path", p}, {"file", "f.txt"}, {"kind", kind}})["patch"].get<std::string>();
  };
  std::string hunk = first_hunk(diff("unstaged"));
  ASSERT_NE(hunk.find("+changed 2"), std::string::npos);
  ASSERT_EQ(hunk.find("changed 19"), std::string::npos);

  EXPECT_EQ(invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", hunk}, {"mode", nullptr}}), nullptr);
  EXPECT_NE(diff("staged").find("+changed 2"), std::string::npos);
  EXPECT_EQ(diff("staged").find("changed 19"), std::string::npos);

  invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", first_hunk(diff("staged"))}, {"mode", "unstage"}});
  EXPECT_EQ(diff("staged"), "");

  invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", hunk}, {"mode", "discard"}});
  EXPECT_EQ(repo.read("f.txt").find("changed 2"), std::string::npos);
  EXPECT_NE(repo.read("f.txt").find("changed 19"), std::string::npos);

  // A hunk of an untracked file can be staged as its diff shows it.
  repo.write("new.txt", "fresh\n");
  std::string added = invoke_ok(host, "git_diff", {{"path", p}, {"file", "new.txt"}, {"kind", "untracked"}})["patch"];
  invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", added}});
  EXPECT_EQ(status(host, repo)["staged"], json({"new.txt"}));

  std::string e = invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", "not a patch\n"}});
  EXPECT_FALSE(e.empty());
  EXPECT_NE(e.back(), '\n');
}

// A hunk of the unstaged diff that was shown before its change reached the
// index (committed, staged) is refused, and the working tree keeps the change.
TEST(ApplyCached, StaleDiscardedHunkIsRefused) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\n";
  std::string changed = ten;
  changed.replace(changed.find("line 3\n"), 7, "line 3 CHANGED\n");
  struct Case {
    const char* name;
    std::vector<Args> after_diff;
  };
  const Case cases[] = {
      {"committed", {{"commit", "-q", "-am", "change"}}},
      {"amended", {{"commit", "-q", "-a", "--amend", "--no-edit"}}},
      {"staged", {{"add", "a.txt"}}},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    repo.write("a.txt", ten);
    repo.commit_all("init");
    repo.write("a.txt", changed);
    Host host;
    std::string p = repo.str();
    std::string hunk =
        invoke_ok(host, "git_diff", {{"path", p}, {"file", "a.txt"}, {"kind", "unstaged"}})["patch"].get<std::string>();
    ASSERT_NE(hunk.find("+line 3 CHANGED"), std::string::npos);
    for (const auto& args : c.after_diff) repo.git(args);
    std::string head = repo.git({"rev-parse", "HEAD"});

    EXPECT_EQ(invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", hunk}, {"mode", "discard"}}),
              git::kStaleHunk)
        << c.name;
    EXPECT_EQ(repo.read("a.txt"), changed) << c.name;
    EXPECT_EQ(repo.git({"rev-parse", "HEAD"}), head) << c.name;
    EXPECT_EQ(status(host, repo)["unstaged"], json::array()) << c.name;
  }
}

// A hunk whose file was edited outside after the diff was read (its lines
// still in the index, no longer in the file) is the same stale diff.
TEST(ApplyCached, HunkOfAFileEditedSinceIsRefusedInTheProductsWords) {
  GitRepo repo;
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.commit_all("init");
  repo.write("a.txt", "one\nTWO\nthree\n");
  Host host;
  std::string p = repo.str();
  std::string hunk =
      invoke_ok(host, "git_diff", {{"path", p}, {"file", "a.txt"}, {"kind", "unstaged"}})["patch"].get<std::string>();
  repo.write("a.txt", "one\nTWO, edited again\nthree\n");
  EXPECT_EQ(invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", hunk}, {"mode", "discard"}}), git::kStaleHunk);
  EXPECT_EQ(repo.read("a.txt"), "one\nTWO, edited again\nthree\n");
}

// A hunk is staged or unstaged only while it still stands between the two
// versions it was shown between: its lines still in the file (an editor may
// have undone the edit) and in the index, or for an unstaged hunk in the
// index. Else nothing changes and the answer says why, as for a discard.
TEST(ApplyCached, StaleHunkIsNeitherStagedNorUnstaged) {
  struct Case {
    const char* name;
    const char* mode;
    void (*outside)(const GitRepo& repo);  // after the diff was read
    const char* error;                     // empty: applied
  };
  const Case cases[] = {
      {"the edit undone in an editor", "stage", [](const GitRepo& repo) { repo.write("f.txt", lines(false)); },
       git::kStaleHunkNotStaged},
      {"the line edited again", "stage",
       [](const GitRepo& repo) {
         std::string text = lines(true);
         text.replace(text.find("changed 2"), 9, "edited 2");
         repo.write("f.txt", text);
       },
       git::kStaleHunkNotStaged},
      {"staged in a terminal", "stage",
       [](const GitRepo& repo) {
         repo.git({"add", "f.txt"});
       },
       git::kStaleHunkNotStaged},
      {"another hunk edited", "stage",
       [](const GitRepo& repo) {
         std::string text = lines(true);
         text.replace(text.find("changed 19"), 10, "edited 19");
         repo.write("f.txt", text);
       },
       ""},
      {"unstaged in a terminal", "unstage",
       [](const GitRepo& repo) {
         repo.git({"reset", "-q"});
       },
       git::kStaleHunkNotUnstaged},
      {"the line staged again", "unstage",
       [](const GitRepo& repo) {
         std::string text = lines(true);
         text.replace(text.find("changed 2"), 9, "edited 2");
         repo.write("f.txt", text);
         repo.git({"add", "f.txt"});
       },
       git::kStaleHunkNotUnstaged},
      {"committed in a terminal", "unstage",
       [](const GitRepo& repo) {
         repo.git({"commit", "-q", "-m", "outside"});
       },
       git::kStaleHunkNotUnstaged},
      {"a file edited since", "unstage", [](const GitRepo& repo) { repo.write("f.txt", lines(false)); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("f.txt", lines(false));
    repo.commit_all("init");
    repo.write("f.txt", lines(true));
    bool unstage = std::string(c.mode) == "unstage";
    if (unstage) repo.git({"add", "f.txt"});
    Host host;
    std::string p = repo.str();
    json diff_args = {{"path", p}, {"file", "f.txt"}, {"kind", unstage ? "staged" : "unstaged"}};
    std::string hunk = first_hunk(invoke_ok(host, "git_diff", diff_args)["patch"].get<std::string>());
    ASSERT_NE(hunk.find("+changed 2"), std::string::npos);
    c.outside(repo);
    std::string index = repo.git({"ls-files", "-s", "f.txt"});
    std::string file = repo.read("f.txt");
    json args = {{"path", p}, {"patch", hunk}, {"mode", c.mode}};
    if (std::string(c.error).empty()) {
      invoke_ok(host, "git_apply_cached", args);
      EXPECT_NE(repo.git({"ls-files", "-s", "f.txt"}), index);
      continue;
    }
    EXPECT_EQ(invoke_err(host, "git_apply_cached", args), c.error);
    EXPECT_EQ(repo.git({"ls-files", "-s", "f.txt"}), index);
    EXPECT_EQ(repo.read("f.txt"), file);
  }
}

// Ten copies of the same eight lines (generated code, a table), with the
// fourth line of each block in `edited` changed, after `top` lines.
std::string blocks(std::initializer_list<int> edited, const std::string& top = "") {
  std::string out = top;
  for (int block = 1; block <= 10; ++block)
    for (char c = 'a'; c <= 'h'; ++c) {
      bool changed = c == 'd' && std::find(edited.begin(), edited.end(), block) != edited.end();
      out += changed ? std::string("  row D, edited\n") : std::string("  row ") + c + "\n";
    }
  return out;
}

// A hunk applies where it was drawn, at its line numbers, or not at all: in
// a file of identical blocks Git would otherwise take the nearest block that
// reads the same, one the user never saw in that hunk.
TEST(ApplyCached, HunkAppliesOnlyAtTheLinesItWasDrawnAt) {
  struct Case {
    const char* name;
    const char* mode;
    std::string drawn;                     // the file (for "unstage": the index) when the diff was read
    int hunk;                              // which of its hunks is sent, from 0
    void (*outside)(const GitRepo& repo);  // after the diff was read
    const char* error;                     // empty: applied
    std::string index;                     // then the index's file, for "stage" and "unstage"
    std::string file;                      // and the working tree's, for "discard"
  };
  auto none = [](const GitRepo&) {};
  const Case cases[] = {
      {"the edit moved to the block above", "discard", blocks({5}), 0,
       [](const GitRepo& repo) { repo.write("f.txt", blocks({4})); }, git::kStaleHunk, "", blocks({4})},
      {"the edit moved to the block above", "stage", blocks({5}), 0,
       [](const GitRepo& repo) { repo.write("f.txt", blocks({4})); }, git::kStaleHunkNotStaged, blocks({}), ""},
      {"a line added at the top", "stage", blocks({5}), 0,
       [](const GitRepo& repo) { repo.write("f.txt", blocks({5}, "// generated\n")); }, git::kStaleHunkNotStaged,
       blocks({}), ""},
      {"the same edit made in an earlier block", "stage", blocks({5}), 0,
       [](const GitRepo& repo) {
         repo.write("f.txt", blocks({3, 5}));
       },
       "", blocks({5}), ""},
      {"the same edit made in an earlier block", "discard", blocks({5}), 0,
       [](const GitRepo& repo) {
         repo.write("f.txt", blocks({3, 5}));
       },
       "", "", blocks({3})},
      // The second hunk's lines are eight further down in the file than in
      // the index, where the next block reads the same.
      {"a block added above by another hunk", "stage", blocks({5}, "// 1\n// 2\n// 3\n// 4\n// 5\n// 6\n// 7\n// 8\n"),
       1, none, "", blocks({5}), ""},
      {"the staged edit moved to the block above", "unstage", blocks({5}), 0,
       [](const GitRepo& repo) {
         repo.write("f.txt", blocks({4}));
         repo.git({"add", "f.txt"});
       },
       git::kStaleHunkNotUnstaged, blocks({4}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + c.mode);
    GitRepo repo;
    repo.write("f.txt", blocks({}));
    repo.commit_all("init");
    repo.write("f.txt", c.drawn);
    bool unstage = std::string(c.mode) == "unstage";
    if (unstage) repo.git({"add", "f.txt"});
    Host host;
    std::string p = repo.str();
    json diff_args = {{"path", p}, {"file", "f.txt"}, {"kind", unstage ? "staged" : "unstaged"}};
    std::string patch = invoke_ok(host, "git_diff", diff_args)["patch"].get<std::string>();
    std::string hunk = c.hunk == 0 ? first_hunk(patch)
                                   : patch.substr(0, patch.find("\n@@") + 1) +
                                         patch.substr(patch.find("\n@@", patch.find("\n@@") + 1) + 1);
    ASSERT_NE(hunk.find("+  row D, edited"), std::string::npos) << hunk;
    c.outside(repo);
    std::string file = repo.read("f.txt");
    json args = {{"path", p}, {"patch", hunk}, {"mode", c.mode}};
    if (std::string(c.error).empty()) {
      EXPECT_EQ(invoke_ok(host, "git_apply_cached", args), nullptr);
    } else {
      EXPECT_EQ(invoke_err(host, "git_apply_cached", args), c.error);
    }
    if (!c.index.empty()) {
      EXPECT_EQ(repo.git({"show", ":f.txt"}), c.index);
    }
    if (!c.file.empty()) {
      EXPECT_EQ(repo.read("f.txt"), c.file);
    }
    if (std::string(c.mode) != "discard") {
      EXPECT_EQ(repo.read("f.txt"), file);
    }
  }
}

// A patch Git cannot read is answered with Git's own words, not taken for a
// hunk that changed since it was shown.
TEST(ApplyCached, MalformedPatchGetsGitsOwnError) {
  GitRepo repo;
  repo.write("f.txt", lines(false));
  repo.commit_all("init");
  repo.write("f.txt", lines(true));
  Host host;
  std::string p = repo.str();
  std::string hunk =
      first_hunk(invoke_ok(host, "git_diff", {{"path", p}, {"file", "f.txt"}, {"kind", "unstaged"}})["patch"]);
  // The "@@" line promises more lines than the hunk has.
  std::string corrupt = hunk;
  size_t at = corrupt.find("@@ -1,5 +1,5 @@");
  ASSERT_NE(at, std::string::npos) << hunk;
  corrupt.replace(at, 15, "@@ -1,9 +1,9 @@");
  for (const char* mode : {"stage", "unstage", "discard"}) {
    SCOPED_TRACE(mode);
    std::string e = invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", corrupt}, {"mode", mode}});
    EXPECT_NE(e.find("corrupt patch"), std::string::npos) << e;
    e = invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", "not a patch\n"}, {"mode", mode}});
    EXPECT_NE(e.find("No valid patches"), std::string::npos) << e;
  }
  // Two files without "diff --git" lines: Git reads them, but where each part
  // starts cannot be told, so where it applies cannot be checked.
  std::string two =
      "--- a/f.txt\n+++ b/f.txt\n@@ -2 +2 @@\n-line 2\n+changed 2\n"
      "--- a/g.txt\n+++ b/g.txt\n@@ -1 +1 @@\n-x\n+y\n";
  EXPECT_EQ(
      invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", two}}).rfind("This patch could not be matched", 0),
      0u);
  EXPECT_EQ(repo.read("f.txt"), lines(true));
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");
}

// Discarding the staged row of a file with staged and unstaged edits takes
// out the staged edit alone, from the index and the file; where the two
// overlap, nothing changes.
TEST(DiscardStaged, OnlyTheStagedChangeLeavesIndexAndFile) {
  std::string base;
  for (int i = 1; i <= 12; ++i) base += "line " + std::to_string(i) + "\n";
  auto with = [&](std::vector<std::pair<std::string, std::string>> edits) {
    std::string text = base;
    for (auto& [from, to] : edits) text.replace(text.find(from + "\n"), from.size() + 1, to + "\n");
    return text;
  };
  GitRepo repo;
  repo.write("multi.txt", base);
  repo.write("gone.txt", "to delete\n");
  repo.write("old name.txt", base);
  repo.write("bin.dat", std::string("\0\1\2 base", 8));
  repo.commit_all("init");
  Host host;
  std::string p = repo.str();

  // One edit staged, another not.
  repo.write("multi.txt", with({{"line 2", "line 2 STAGED"}}));
  repo.git({"add", "multi.txt"});
  repo.write("multi.txt", with({{"line 2", "line 2 STAGED"}, {"line 11", "line 11 UNSTAGED"}}));
  EXPECT_EQ(
      invoke_ok(host, "git_restore", {{"path", p}, {"files", {"multi.txt"}}, {"staged", true}, {"worktree", true}}),
      nullptr);
  EXPECT_EQ(repo.read("multi.txt"), with({{"line 11", "line 11 UNSTAGED"}}));
  EXPECT_EQ(trim(repo.git({"diff", "--cached", "--name-only"})), "");

  // Overlapping edits: refused, index and file unchanged.
  repo.write("multi.txt", with({{"line 5", "line 5 STAGED"}}));
  repo.git({"add", "multi.txt"});
  repo.write("multi.txt", with({{"line 5", "line 5 STAGED, then edited"}}));
  std::string index_before = repo.git({"diff", "--cached"});
  std::string e =
      invoke_err(host, "git_restore", {{"path", p}, {"files", {"multi.txt"}}, {"staged", true}, {"worktree", true}});
  EXPECT_EQ(e.rfind("Not discarded: the unstaged edits of multi.txt overlap its staged change", 0), 0u) << e;
  EXPECT_EQ(repo.git({"diff", "--cached"}), index_before);
  EXPECT_EQ(repo.read("multi.txt"), with({{"line 5", "line 5 STAGED, then edited"}}));
  repo.git({"reset", "-q", "--hard"});

  // A staged deletion comes back; a staged rename goes back to the old
  // name; a binary file staged whole is restored byte for byte.
  repo.git({"rm", "-q", "gone.txt"});
  repo.git({"mv", "old name.txt", "new name.txt"});
  repo.write("bin.dat", std::string("\0\1\2 staged", 10));
  repo.git({"add", "bin.dat"});
  json st = status(host, repo);
  for (const auto& entry : st["staged"])
    invoke_ok(host, "git_restore", {{"path", p}, {"files", {entry}}, {"staged", true}, {"worktree", true}});
  EXPECT_EQ(repo.read("gone.txt"), "to delete\n");
  EXPECT_EQ(repo.read("old name.txt"), base);
  EXPECT_FALSE(fs::exists(repo.path() / "new name.txt"));
  EXPECT_EQ(repo.read("bin.dat"), std::string("\0\1\2 base", 8));
  EXPECT_EQ(trim(repo.git({"status", "--porcelain"})), "");

  // A new file is only unstaged: its content stays, untracked.
  repo.write("fresh.txt", "fresh\n");
  repo.git({"add", "fresh.txt"});
  repo.write("fresh.txt", "fresh, edited\n");
  invoke_ok(host, "git_restore", {{"path", p}, {"files", {"fresh.txt"}}, {"staged", true}, {"worktree", true}});
  EXPECT_EQ(repo.read("fresh.txt"), "fresh, edited\n");
  EXPECT_EQ(status(host, repo)["untracked"], json({"fresh.txt"}));

  // Nothing staged: refused as unstaging is.
  EXPECT_EQ(
      invoke_err(host, "git_restore", {{"path", p}, {"files", {"multi.txt"}}, {"staged", true}, {"worktree", true}}),
      "No staged changes in multi.txt");
}

TEST(ApplyCached, UnknownModeLooksForNoGit) {
  GitRepo repo;
  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  for (const char* mode : {"Stage", "", "DISCARD", "reverse"})
    EXPECT_EQ(invoke_err(host, "git_apply_cached", {{"path", repo.str()}, {"patch", "x"}, {"mode", mode}}),
              std::string("Unknown patch mode: ") + mode);
  EXPECT_TRUE(stub.calls().empty());

  // Read by Git first, which finds no patch in it.
  host.invoke("git_apply_cached", {{"path", repo.str()}, {"patch", ""}, {"mode", "stage"}});
  EXPECT_EQ(stub.calls(), (std::vector<Args>{{"apply", "--numstat", "-z", "--"}}));
}

TEST(ApplyCached, GitThatStopsReadingLeavesTheHostStanding) {
  GitRepo repo;
  Host host;
  StubGit stub("echo 'fatal: gave up' >&2", false, 1);
  testing::use_git_program(host, stub.path());
  std::string big = "diff --git a/f b/f\n" + testing::sized_text(5 * 1024 * 1024);
  EXPECT_EQ(invoke_err(host, "git_apply_cached", {{"path", repo.str()}, {"patch", big}}),
            "Failed to write patch: Broken pipe (os error 32)");
  ASSERT_EQ(stub.calls().size(), 1u);
  EXPECT_EQ(stub.calls()[0], (Args{"apply", "--numstat", "-z", "--"}));
  // The host goes on answering.
  EXPECT_EQ(invoke_err(host, "git_apply_cached", {{"path", repo.str()}, {"patch", "x"}, {"mode", "?"}}),
            "Unknown patch mode: ?");
}

}  // namespace
}  // namespace dravelo

namespace dravelo {
namespace {

// Names are taken literally: a "*" or "[..]" in a chosen file name must not
// reach other files.
TEST(Staging, FileNamesAreNeverPatterns) {
  testing::GitRepo repo;
  repo.write("base.txt", "x\n");
  repo.commit_all("init");
  for (const char* name : {"keep*", "keep1", "keep2", "x[12]", "x1", "x2"}) repo.write(name, "new\n");
  testing::Host host;
  testing::invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", {"x[12]"}}});
  testing::invoke_ok(host, "git_clean", {{"path", repo.str()}, {"files", {"keep*"}}});
  json st = testing::invoke_ok(host, "git_status", {{"path", repo.str()}});
  EXPECT_EQ(st["staged"].dump(), R"(["x[12]"])") << st.dump();
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "keep*"));
  EXPECT_TRUE(std::filesystem::exists(repo.path() / "keep1"));
  EXPECT_TRUE(std::filesystem::exists(repo.path() / "keep2"));
  // Errors name the files as the user knows them.
  std::string e = testing::invoke_err(host, "git_add", {{"path", repo.str()}, {"files", {"gone*.txt"}}});
  EXPECT_NE(e.find("'gone*.txt'"), std::string::npos) << e;
  EXPECT_EQ(e.find(":(literal)"), std::string::npos) << e;
}

// A symbolic link replaced by a regular file: Git's diff of it is two parts,
// the link's deletion and the file's creation. A hunk cut with only the
// first part's header (the creation's header trailing without its hunk)
// would store an empty file; it is refused, and the file staged whole is
// the real one.
TEST(ApplyCached, ALinkReplacedByAFileIsStagedWholeNeverAsAnEmptyFile) {
  GitRepo repo;
  repo.write("target.txt", "target\n");
  ASSERT_EQ(::symlink("target.txt", (repo.path() / "cfg").c_str()), 0);
  repo.commit_all("init");
  fs::remove(repo.path() / "cfg");
  repo.write("cfg", "real one\nreal two\n");
  Host host;
  std::string p = repo.str();
  std::string patch = invoke_ok(host, "git_diff", {{"path", p}, {"file", "cfg"}, {"kind", "unstaged"}})["patch"];
  ASSERT_NE(patch.find("deleted file mode 120000"), std::string::npos) << patch;
  ASSERT_NE(patch.find("new file mode 100644"), std::string::npos) << patch;
  const std::string index_before = repo.git({"ls-files", "--stage"});

  std::string e = invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", first_hunk(patch)}});
  EXPECT_EQ(e,
            "This patch is not whole: the part for 'cfg' has no change in it (it was cut from a larger patch). "
            "Nothing was changed; stage or discard the file as a whole instead.");
  EXPECT_EQ(repo.git({"ls-files", "--stage"}), index_before);

  invoke_ok(host, "git_add", {{"path", p}, {"files", {"cfg"}}});
  EXPECT_EQ(repo.git({"ls-files", "--stage", "--", "cfg"}),
            "100644 " + trim(repo.git({"hash-object", "cfg"})) + " 0\tcfg\n");
}

// Blanks at either end are part of a name: each of these files is its own,
// beside "notes.txt", for its diff, its staging and its content.
TEST(Staging, NamesWithBlanksAtEitherEndAreNeverTrimmed) {
  GitRepo repo;
  repo.write("notes.txt", "the plain one\n");
  repo.commit_all("init");
  const std::string names[] = {" notes.txt", "notes.txt ", "\xC2\xA0notes.txt"};
  for (const auto& name : names) repo.write(name, "content of [" + name + "]\n");
  Host host;
  std::string p = repo.str();
  for (const auto& name : names) {
    SCOPED_TRACE("[" + name + "]");
    const std::string content = "content of [" + name + "]\n";
    std::string patch = invoke_ok(host, "git_diff", {{"path", p}, {"file", name}, {"kind", "untracked"}})["patch"];
    // Git ends a name holding a blank with a tab, so that its end is seen.
    const std::string header = "+++ b/" + name + (name.find(' ') != std::string::npos ? "\t\n" : "\n");
    EXPECT_NE(patch.find(header), std::string::npos) << patch;
    EXPECT_NE(patch.find("+" + content), std::string::npos) << patch;

    json blob = invoke_ok(host, "git_blob_content", {{"path", p}, {"file", name}, {"rev", "worktree"}});
    EXPECT_EQ(blob["base64"], base64_encode(content));
    EXPECT_EQ(invoke_ok(host, "fs_read_file", {{"repoPath", p}, {"relativePath", name}})["content"], content);

    invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", patch}});
    EXPECT_EQ(repo.git({"cat-file", "blob", ":" + name}), content);
  }
  // Staged as files from the list, likewise.
  repo.git({"reset", "-q"});
  invoke_ok(host, "git_add", {{"path", p}, {"files", names}});
  for (const auto& name : names) EXPECT_EQ(repo.git({"cat-file", "blob", ":" + name}), "content of [" + name + "]\n");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "--", "notes.txt"}), "");
  EXPECT_EQ(repo.read("notes.txt"), "the plain one\n");
}

}  // namespace
}  // namespace dravelo
