// Patches, commit patches and history are Git's plain output whatever the
// user keeps in their Git configuration, and a staged hunk holds the bytes
// on disk.
#include <gtest/gtest.h>

#include <functional>

#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

using testing::GitRepo;
using testing::Host;
using testing::invoke_ok;

const std::string kName =
    "\xC3\xBCn\xC3\xAF"
    "c\xC3\xB8"
    "d\xC3\xA9.txt";  // ünïcødé.txt

// Ten lines, so that a copy of them is found as a copy when copies are
// looked for.
std::string ten_lines(const std::string& first) {
  std::string text = first + "\n";
  for (int i = 2; i <= 10; ++i) text += "line " + std::to_string(i) + " of the source\n";
  return text;
}

struct Views {
  std::string diff;       // git_diff of the changed file, unstaged
  std::string show;       // git_show of the last commit
  std::string root_show;  // git_show of the first commit
  std::string sub_diff;   // git_diff of the submodule, moved to a new commit
  json log;               // git_log, whole and of the one file
};

Views views(Host& host, const GitRepo& repo) {
  std::string p = repo.str();
  Views v;
  v.diff = invoke_ok(host, "git_diff", {{"path", p}, {"file", kName}, {"kind", "unstaged"}})["patch"];
  v.show = invoke_ok(host, "git_show", {{"path", p}, {"sha", trim(repo.git({"rev-parse", "HEAD"}))}})["patch"];
  std::string root = trim(repo.git({"rev-list", "--max-parents=0", "HEAD"}));
  v.root_show = invoke_ok(host, "git_show", {{"path", p}, {"sha", root}})["patch"];
  v.sub_diff = invoke_ok(host, "git_diff", {{"path", p}, {"file", "sub"}, {"kind", "unstaged"}})["patch"];
  v.log = {invoke_ok(host, "git_log", {{"path", p}, {"limit", 10}}),
           invoke_ok(host, "git_log", {{"path", p}, {"limit", 10}, {"file", kName}})};
  return v;
}

TEST(PlainOutput, SameAnswersWhateverTheUsersSettings) {
  GitRepo repo;
  repo.write(kName, "one\n");
  repo.write("a.txt", ten_lines("first"));
  repo.commit_all("first");
  // The last commit changes both files and copies the old a.txt to b.txt.
  repo.write(kName, "one\ntwo\n");
  repo.write("b.txt", ten_lines("first"));
  repo.write("a.txt", ten_lines("changed"));
  // It also adds a submodule, whose checkout then moves on by one commit.
  GitRepo inner;
  inner.write("inside.txt", "inner one\n");
  inner.commit_all("inner one");
  repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.str(), "sub"});
  repo.commit_all("second");
  testing::write_text(repo.path() / "sub/inside.txt", "inner two\n");
  testing::git(repo.path() / "sub", {"commit", "-q", "-am", "inner two"});
  const std::string sub_head = trim(testing::git(repo.path() / "sub", {"rev-parse", "HEAD"}));
  // Trailing blanks, which a whitespace "fix" would take off.
  const std::string on_disk = "one\ntwo\nthree  \n";
  repo.write(kName, on_disk);
  const std::string config = repo.read(".git/config");
  Host host;

  const Views plain = views(host, repo);
  // The baseline itself: the name unquoted, the usual prefixes, no copy.
  EXPECT_NE(plain.diff.find("+++ b/" + kName + "\n"), std::string::npos) << plain.diff;
  EXPECT_NE(plain.diff.find("+three  \n"), std::string::npos) << plain.diff;
  EXPECT_NE(plain.show.find("diff --git a/" + kName + " b/" + kName + "\n"), std::string::npos) << plain.show;
  EXPECT_NE(plain.show.find("new file mode 100644"), std::string::npos) << plain.show;
  EXPECT_NE(plain.root_show.find("+one\n"), std::string::npos) << plain.root_show;
  EXPECT_NE(plain.sub_diff.find("+Subproject commit " + sub_head + "\n"), std::string::npos) << plain.sub_diff;
  ASSERT_EQ(plain.log[0]["entries"].size(), 2u) << plain.log;
  ASSERT_EQ(plain.log[1]["entries"].size(), 2u) << plain.log;

  auto set = [&](const char* key, const char* value) {
    return [&repo, key, value] { repo.git({"config", key, value}); };
  };
  struct Row {
    const char* name;
    std::function<void()> setup;
    // The commit patch is only shown: the user's textconv still converts it.
    bool show_converted = false;
  };
  const Row rows[] = {
      {"textconv",
       [&] {
         repo.write(".git/info/attributes", "*.txt diff=upper\n");
         repo.git({"config", "diff.upper.textconv", "tr a-z A-Z <"});
       },
       true},
      {"diff.external", set("diff.external", "echo EXTERNAL")},
      {"color.ui", set("color.ui", "always")},
      {"color.diff", set("color.diff", "always")},
      {"diff.noprefix", set("diff.noprefix", "true")},
      {"diff.mnemonicPrefix", set("diff.mnemonicPrefix", "true")},
      {"core.quotePath", set("core.quotePath", "true")},
      {"diff.relative", set("diff.relative", "true")},
      {"diff.renames", set("diff.renames", "copies")},
      {"log.showSignature", set("log.showSignature", "true")},
      {"format.pretty", set("format.pretty", "format:%s %d")},
      {"log.decorate", set("log.decorate", "full")},
      {"apply.whitespace", set("apply.whitespace", "fix")},
      {"diff.context", set("diff.context", "0")},
      {"log.showRoot", set("log.showRoot", "false")},
      {"diff.submodule", set("diff.submodule", "diff")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from no settings of its own.
    repo.write(".git/config", config);
    std::error_code ec;
    fs::remove(repo.path() / ".git/info/attributes", ec);
    row.setup();

    Views v = views(host, repo);
    EXPECT_EQ(v.diff, plain.diff);
    if (row.show_converted) {
      EXPECT_NE(v.show.find("+TWO\n"), std::string::npos) << v.show;
      EXPECT_NE(v.root_show.find("+ONE\n"), std::string::npos) << v.root_show;
    } else {
      EXPECT_EQ(v.show, plain.show);
      EXPECT_EQ(v.root_show, plain.root_show);
    }
    EXPECT_EQ(v.sub_diff, plain.sub_diff);
    EXPECT_EQ(v.log, plain.log);

    // The hunk as the diff shows it, staged: the index holds the bytes on
    // disk, and the submodule's new commit.
    EXPECT_EQ(invoke_ok(host, "git_apply_cached", {{"path", repo.str()}, {"patch", v.diff}}), nullptr);
    EXPECT_EQ(repo.git({"cat-file", "blob", ":" + kName}), on_disk);
    EXPECT_EQ(invoke_ok(host, "git_apply_cached", {{"path", repo.str()}, {"patch", v.sub_diff}}), nullptr);
    EXPECT_EQ(repo.git({"rev-parse", ":sub"}), sub_head + "\n");
    repo.git({"reset", "-q"});
  }
}

}  // namespace
}  // namespace dravelo
