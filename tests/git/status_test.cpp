// Working-tree status: the porcelain parser and the command on real
// repositories.
#include <gtest/gtest.h>

#include "git_service/quoting.hpp"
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

struct ParseCase {
  const char* name;
  std::string output;
  List staged, unstaged, untracked;
  std::string branch;
};

TEST(StatusParser, Table) {
  const ParseCase cases[] = {
      {"upstream counts", "## main...origin/main [ahead 1, behind 2]\n", {}, {}, {}, "main"},
      {"no upstream", "## main (no upstream)\n", {}, {}, {}, "main"},
      {"detached", "## HEAD (no branch)\n", {}, {}, {}, ""},
      {"unborn branch", "## No commits yet on trunk\n", {}, {}, {}, "trunk"},
      {"unborn branch, older Git", "## Initial commit on trunk\n", {}, {}, {}, "trunk"},
      {"empty header", "## \n", {}, {}, {}, ""},
      {"later header wins", "## a\n## b...o/b\n", {}, {}, {}, "b"},
      {"staged rename", "R  old.txt -> new.txt\n", {"old.txt -> new.txt"}, {}, {}, ""},
      {"both columns", "MM a.txt\nUU b.txt\n", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, {}, ""},
      {"one column each", " D gone.txt\nA  added.txt\n", {"added.txt"}, {"gone.txt"}, {}, ""},
      {"untracked folder", "?? dir/\n", {}, {}, {"dir/"}, ""},
      {"CRLF line ends", "## main\r\n M a.txt\r\n?? b\r\n", {}, {"a.txt"}, {"b"}, "main"},
      {"blank lines skipped", "\n\n M a\n\n", {}, {"a"}, {}, ""},
      {"neither column", "   x\n", {}, {}, {}, ""},
      {"short line", "M\n", {""}, {}, {}, ""},
      {"quoted names",
       " M \"a b.txt\"\n?? \"\\303\\251t\\303\\251.txt\"\nA  \"tab\\there\"\n",
       {"tab\there"},
       {"a b.txt"},
       {"\xC3\xA9t\xC3\xA9.txt"},
       ""},
      {"quoted rename sides",
       "R  \"old name\" -> \"new name\"\nR  plain -> \"with space\"\n",
       {"old name -> new name", "plain -> with space"},
       {},
       {},
       ""},
      {"escaped quote and backslash", "?? \"q\\\"b\\\\s\"\n", {}, {}, {"q\"b\\s"}, ""},
  };
  for (const auto& c : cases) {
    GitStatusSummary s = parse_status_porcelain(c.output);
    EXPECT_EQ(s.staged, c.staged) << c.name;
    EXPECT_EQ(s.unstaged, c.unstaged) << c.name;
    EXPECT_EQ(s.untracked, c.untracked) << c.name;
    EXPECT_EQ(s.branch, c.branch) << c.name;
  }
}

TEST(StatusParser, UnmergedPairsAreConflicted) {
  GitStatusSummary s = parse_status_porcelain("DD a\nAU b\nUD c\nUA d\nDU e\nAA f\nUU g\nAM h\nMD i\nD  j\nA  k\n");
  EXPECT_EQ(s.conflicted, (List{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(s.staged.size(), 11u);
}

TEST(StatusParser, UnquoteLeavesUnterminatedTextAlone) {
  EXPECT_EQ(unquote_path("\"open"), "\"open");
  EXPECT_EQ(unquote_path("plain"), "plain");
  EXPECT_EQ(unquote_path("\"\\101\\x\""), "Ax");
}

TEST(StatusParser, JsonKeysInDeclaredOrder) {
  GitStatusSummary s{{"a"}, {"b"}, {"c"}, "main", {"d"}};
  EXPECT_EQ(to_json(s).dump(),
            R"({"staged":["a"],"unstaged":["b"],"untracked":["c"],"branch":"main","conflicted":["d"]})");
}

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
  EXPECT_EQ(s, json::parse(R"({"staged":["old.txt -> new.txt"],"unstaged":["a b.txt"],
                               "untracked":["\u00e9t\u00e9 x.txt"],"branch":"main","conflicted":[]})"));

  // Names read from the status are accepted back by the next command.
  invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", s["unstaged"]}});
  invoke_ok(host, "git_add", {{"path", repo.str()}, {"files", s["untracked"]}});
  s = invoke_ok(host, "git_status", {{"path", repo.str()}});
  EXPECT_EQ(s["staged"], json::parse(R"(["a b.txt","old.txt -> new.txt","\u00e9t\u00e9 x.txt"])"));
  EXPECT_EQ(s["untracked"], json::array());
}

TEST(StatusCommand, ConflictDetachedAndUnborn) {
  GitRepo repo;
  Host host;
  repo.write("f.txt", "base\n");
  // Unborn branch: the name comes from "No commits yet on main".
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", repo.str()}})["branch"], "main");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("f.txt", "other\n");
  repo.commit_all("other");
  repo.git({"checkout", "-q", "main"});
  repo.write("f.txt", "main\n");
  repo.commit_all("main");
  std::string out;
  EXPECT_NE(testing::git_status_code(repo.path(), {"merge", "other"}, &out), 0);
  json s = invoke_ok(host, "git_status", {{"path", repo.str()}});
  EXPECT_EQ(s["staged"], json::parse(R"(["f.txt"])"));
  EXPECT_EQ(s["unstaged"], json::parse(R"(["f.txt"])"));
  repo.git({"merge", "--abort"});

  repo.git({"checkout", "-q", "--detach", "HEAD"});
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", repo.str()}})["branch"], "");
}

TEST(StatusCommand, FolderOutsideRepositoryIsEmptyAndGuardRuns) {
  testing::TempDir plain;
  Host host;
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", plain.path().string()}}),
            json::parse(R"({"staged":[],"unstaged":[],"untracked":[],"branch":"","conflicted":[]})"));
  EXPECT_EQ(invoke_err(host, "git_status", {{"path", plain.path().string() + "/a/../b"}}),
            "Path must not contain .. segments");
  EXPECT_EQ(invoke_err(host, "git_status", json::object()),
            "invalid args `path` for command `git_status`: command git_status missing required key path");
}

}  // namespace
}  // namespace dravelo
