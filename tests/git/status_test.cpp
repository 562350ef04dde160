// Working-tree status: the porcelain parser and the command on real
// repositories.
#include <gtest/gtest.h>

#include "git_service/shown_rows.hpp"
#include "git_service/status.hpp"
#include "git_test_util.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using List = std::vector<std::string>;

// One row of the parser table. The rows are brace-initialised by position, so the order of these
// fields is the order of the values in each row. The row holds no expectation for the conflicted
// list, which has its own test.
struct ParseCase {
  const char* name;
  std::string output;
  // Vectors compare element by element, so a row fixes the order of the names as well as which
  // names are listed.
  List staged, unstaged, untracked;
  std::string branch;
};

// NUL-separated records as "status --porcelain -z" writes them.
std::string z(std::initializer_list<std::string_view> records) {
  // The last record gets its NUL too, as Git ends every record with one: z({"R  new.txt",
  // "old.txt"}) gives "R  new.txt", NUL, "old.txt", NUL. The terminator is added as a char because
  // appending the literal "\0" as a C string would add nothing.
  std::string out;
  for (auto r : records) (out += r) += '\0';
  return out;
}

// In an entry the first column stands for the index and the second for the working tree. "MM
// a.txt" is therefore expected in both lists, " D gone.txt" only as unstaged and "A  added.txt"
// only as staged. A rename or copy takes two records, so in "C  b", "a", " M c" the parser must
// consume "a" as the source before it reads " M c" as the next entry.
TEST(StatusParser, Table) {
  const ParseCase cases[] = {
      {"upstream counts", z({"## main...origin/main [ahead 1, behind 2]"}), {}, {}, {}, "main"},
      {"no upstream", z({"## main (no upstream)"}), {}, {}, {}, "main"},
      {"detached", z({"## HEAD (no branch)"}), {}, {}, {}, ""},
      {"unborn branch", z({"## No commits yet on trunk"}), {}, {}, {}, "trunk"},
      {"unborn branch, older Git", z({"## Initial commit on trunk"}), {}, {}, {}, "trunk"},
      {"empty header", z({"## "}), {}, {}, {}, ""},
      {"later header wins", z({"## a", "## b...o/b"}), {}, {}, {}, "b"},
      // White space other than ASCII is part of the name (U+3000, U+2028).
      {"name ending in U+3000", z({"## main\xE3\x80\x80...origin/main [ahead 1]"}), {}, {}, {}, "main\xE3\x80\x80"},
      {"name ending in U+2028", z({"## main\xE2\x80\xA8"}), {}, {}, {}, "main\xE2\x80\xA8"},
      // The new name comes first, the old one in the next record.
      {"staged rename", z({"R  new.txt", "old.txt"}), {"old.txt -> new.txt"}, {}, {}, ""},
      {"names holding the arrow", z({"R  z.txt", "x -> y.txt"}), {"x -> y.txt -> z.txt"}, {}, {}, ""},
      {"copy then another entry", z({"C  b", "a", " M c"}), {"a -> b"}, {"c"}, {}, ""},
      {"both columns", z({"MM a.txt", "UU b.txt"}), {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, {}, ""},
      {"one column each", z({" D gone.txt", "A  added.txt"}), {"added.txt"}, {"gone.txt"}, {}, ""},
      {"untracked folder", z({"?? dir/"}), {}, {}, {"dir/"}, ""},
      {"neither column", z({"   x"}), {}, {}, {}, ""},
      {"short record", z({"M"}), {""}, {}, {}, ""},
      // Names are Git's bytes as they stand: no quoting, no trimming, line
      // breaks and all.
      {"names as they are",
       z({" M a b.txt", "?? \xC3\xA9t\xC3\xA9.txt", "A  tab\there", "?? \"q\\", "A   lead and trail ",
          "?? two\nlines"}),
       {"tab\there", " lead and trail "},
       {"a b.txt"},
       {"\xC3\xA9t\xC3\xA9.txt", "\"q\\", "two\nlines"},
       ""},
  };
  // All rows share these few checks, so the row's name is printed with a failure. EXPECT lets the
  // remaining rows run after one fails.
  for (const auto& c : cases) {
    GitStatusSummary s = parse_status_porcelain(c.output);
    EXPECT_EQ(s.staged, c.staged) << c.name;
    EXPECT_EQ(s.unstaged, c.unstaged) << c.name;
    EXPECT_EQ(s.untracked, c.untracked) << c.name;
    EXPECT_EQ(s.branch, c.branch) << c.name;
  }
}

// The first seven pairs are the ones Git uses for unmerged paths. The last four are
// counterexamples: AM, MD, D and A have letters in common with them but are ordinary changes, so h
// to k must stay out of the conflicted list.
TEST(StatusParser, UnmergedPairsAreConflicted) {
  GitStatusSummary s = parse_status_porcelain(
      z({"DD a", "AU b", "UD c", "UA d", "DU e", "AA f", "UU g", "AM h", "MD i", "D  j", "A  k"}));
  EXPECT_EQ(s.conflicted, (List{"a", "b", "c", "d", "e", "f", "g"}));
  // Being conflicted does not take a name out of the other lists. All eleven records have a letter
  // in the first column, so all eleven names count as staged.
  EXPECT_EQ(s.staged.size(), 11u);
}

TEST(StatusParser, JsonKeysInDeclaredOrder) {
  // Filled by position, so a member added or moved in the struct changes what these values mean.
  // The list names a to d show which member each JSON key was taken from.
  GitStatusSummary s{{"a"}, {"b"}, {"c"}, "main", {"d"}, "", {}, {}, {}};
  EXPECT_EQ(
      to_json(s).dump(),
      R"({"staged":["a"],"unstaged":["b"],"untracked":["c"],"branch":"main","conflicted":["d"],"operation":null})");
  // Once set, the operation is written as a string in place of the null above.
  s.operation = "rebase";
  EXPECT_EQ(to_json(s)["operation"], "rebase");
}

// Sets up one row of each kind: the move is staged by Git itself, the edit to the committed "a
// b.txt" stays unstaged, and the accented file was never added.
TEST(StatusCommand, RealRepositoryWithRenameSpacesAndAccents) {
  GitRepo repo;
  repo.write("old.txt", "one\n");
  repo.write("a b.txt", "two\n");
  repo.commit_all("init");
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("a b.txt", "changed\n");
  repo.write("\xC3\xA9t\xC3\xA9 x.txt", "new\n");
  Host host;
  json s = invoke_ok(host, "git_status", {{"path", repo.str()}});
  // When the lists were read, for an action on all their rows to hand back.
  ASSERT_TRUE(s.contains("listedAt"));
  // The value differs from run to run, so it is only checked for being parseable and then removed.
  // The exact comparison of the whole object below would otherwise never hold.
  EXPECT_TRUE(git::parse_listed_at(s["listedAt"].get<std::string>()).ok()) << s["listedAt"];
  s.erase("listedAt");
  EXPECT_EQ(s, json::parse(R"({"staged":["old.txt -> new.txt"],"unstaged":["a b.txt"],
                               "untracked":["\u00e9t\u00e9 x.txt"],"branch":"main","conflicted":[],
                               "operation":null})"));

  // Names read from the status are accepted back by the next command.
  invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", s["unstaged"]}});
  // The row is passed on exactly as it was received, so this fails if the listed name is not the
  // real file name.
  invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", s["untracked"]}});
  s = invoke_ok(host, "git_status", {{"path", repo.str()}});
  // The rows come in path order, not in the order they were staged, with the accented name last
  // because its first byte, C3, sorts after the ASCII letters.
  EXPECT_EQ(s["staged"], json::parse(R"(["a b.txt","old.txt -> new.txt","\u00e9t\u00e9 x.txt"])"));
  EXPECT_EQ(s["untracked"], json::array());
}

// Takes one repository through three states in turn: before the first commit, in the middle of a
// failed merge, and with HEAD detached. Each step builds on the one before.
TEST(StatusCommand, ConflictDetachedAndUnborn) {
  GitRepo repo;
  Host host;
  repo.write("f.txt", "base\n");
  // Unborn branch: the name comes from "No commits yet on main".
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", repo.str()}})["branch"], "main");
  repo.commit_all("base");
  // Both branches replace the single line "base" with different text, so Git cannot merge them by
  // itself and must leave f.txt unmerged.
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("f.txt", "other\n");
  repo.commit_all("other");
  repo.git({"checkout", "-q", "main"});
  repo.write("f.txt", "main\n");
  repo.commit_all("main");
  std::string out;
  // The merge is meant to fail here, so its exit code is what gets checked. Without a conflict the
  // checks below would have nothing to look at.
  EXPECT_NE(testing::git_status_code(repo.path(), {"merge", "other"}, &out), 0);
  json s = invoke_ok(host, "git_status", {{"path", repo.str()}});
  // An unmerged file is reported as UU, with a letter in each column, which puts the one file in
  // both lists.
  EXPECT_EQ(s["staged"], json::parse(R"(["f.txt"])"));
  EXPECT_EQ(s["unstaged"], json::parse(R"(["f.txt"])"));
  // Git refuses a checkout while the index holds unmerged entries, so the merge has to be undone
  // before HEAD can be detached.
  repo.git({"merge", "--abort"});

  repo.git({"checkout", "-q", "--detach", "HEAD"});
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", repo.str()}})["branch"], "");
}

// A row joins two names with " -> ", and here the old name contains that text itself. The row has
// to survive the whole round trip through status, diff, reset and add.
TEST(StatusCommand, RenameWhoseOldNameHoldsTheArrow) {
  GitRepo repo;
  // Four lines leave the file similar enough after a fifth is added: 19 of the 24 bytes are
  // unchanged, well above the 50% Git needs by default to report a rename instead of a deletion
  // and an addition.
  repo.write("x -> y.txt", "one\ntwo\nthree\nfour\n");
  repo.commit_all("init");
  repo.git({"mv", "x -> y.txt", "z.txt"});
  repo.write("z.txt", "one\ntwo\nthree\nfour\nfive\n");
  // The move staged only the old content under the new name. This adds the edit, so one staged
  // entry carries both the rename and a change.
  repo.git({"add", "z.txt"});
  Host host;
  std::string p = repo.str();
  json s = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(s["staged"], json::parse(R"(["x -> y.txt -> z.txt"])"));
  // The entry's diff is the rename with its change, and unstaging it puts
  // both names back as they were.
  std::string patch =
      invoke_ok(host, "git_diff", {{"path", p}, {"file", "x -> y.txt -> z.txt"}, {"kind", "staged"}})["patch"];
  // Shows that the row was split into the right pair. Cutting at the first arrow would give "x"
  // and "y.txt -> z.txt", and neither is a file here.
  EXPECT_NE(patch.find("rename from x -> y.txt\nrename to z.txt\n"), std::string::npos) << patch;
  EXPECT_NE(patch.find("+five"), std::string::npos) << patch;
  invoke_ok(host, "git_reset", {{"path", p}, {"files", s["staged"]}});
  s = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(s["staged"], json::array());
  // With the index back at HEAD, the old name is tracked but not on disk, so it shows as an
  // unstaged deletion, while z.txt is on disk but not tracked. Resetting only one of the two names
  // would leave half of the rename staged.
  EXPECT_EQ(s["unstaged"], json::parse(R"(["x -> y.txt"])"));
  EXPECT_EQ(s["untracked"], json::parse(R"(["z.txt"])"));
  // Staged again by the two names, it is one rename entry once more.
  invoke_ok(host, "git_add", {{"path", p}, {"files", {"x -> y.txt", "z.txt"}}});
  // Adding the missing old name stages its deletion, and Git pairs that with the added z.txt
  // again.
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["staged"], json::parse(R"(["x -> y.txt -> z.txt"])"));
}

// Covers three failures with their exact texts: a folder that is no repository, a path with a ..
// segment, and a missing argument.
TEST(StatusCommand, FolderOutsideRepositoryIsAnErrorAndGuardRuns) {
  testing::TempDir plain;
  Host host;
  EXPECT_EQ(invoke_err(host, "git_status", {{"path", plain.path().string()}}),
            "Not a Git repository: " + plain.path().string());
  // This path lies in no repository either, yet the answer is about the segment, so the path is
  // checked before Git's view of the folder matters.
  EXPECT_EQ(invoke_err(host, "git_status", {{"path", plain.path().string() + "/a/../b"}}),
            "Path must not contain .. segments");
  EXPECT_EQ(invoke_err(host, "git_status", json::object()),
            "invalid args `path` for command `git_status`: command git_status missing required key path");
}

}  // namespace
}  // namespace dravelo
