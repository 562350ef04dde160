// Commits, amend and fixup; the log with its graph, cherry-pick and revert.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/git/git_command.hpp"
#include "git_service/history.hpp"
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

std::string head(const GitRepo& repo) { return trim(repo.git({"rev-parse", "HEAD"})); }
std::string subject(const GitRepo& repo, const std::string& rev = "HEAD") {
  return trim(repo.git({"log", "-1", "--format=%s", rev}));
}
std::string files_of(const GitRepo& repo, const std::string& rev = "HEAD") {
  return trim(repo.git({"show", "--name-only", "--format=", rev}));
}

TEST(CommitCommand, StagingChoices) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  Host host;
  std::string p = repo.str();

  // Absent: everything is staged and committed.
  json first = invoke_ok(host, "git_commit", {{"path", p}, {"message", "first"}});
  EXPECT_EQ(first["hash"], head(repo));
  EXPECT_EQ(files_of(repo), "a.txt\nb.txt");

  // A list: only those files.
  repo.write("a.txt", "a2\n");
  repo.write("b.txt", "b2\n");
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "only a"}, {"files", {"a.txt"}}});
  EXPECT_EQ(files_of(repo), "a.txt");

  // An empty list: what is already staged, nothing more.
  repo.write("c.txt", "c\n");
  repo.git({"add", "c.txt"});
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "staged only"}, {"files", json::array()}});
  EXPECT_EQ(files_of(repo), "c.txt");
  EXPECT_EQ(trim(repo.git({"status", "--porcelain"})), "M b.txt");
}

TEST(CommitCommand, FailuresKeepGitsOutputWhole) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  repo.write("a.txt", "changed\n");
  Host host;
  std::string p = repo.str();

  // A blank message stages nothing: the commit could not happen anyway.
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", p}, {"message", "  \n"}}), "Commit message is empty");
  EXPECT_EQ(trim(repo.git({"diff", "--cached", "--name-only"})), "");

  // A failing hook: its output, final line break included, is the error.
  testing::write_text(repo.path() / ".git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
  ::chmod((repo.path() / ".git/hooks/pre-commit").c_str(), 0755);
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", p}, {"message", "blocked"}}), "hook says no\n");
  // Nothing the staging step staged is left staged.
  EXPECT_EQ(trim(repo.git({"diff", "--cached", "--name-only"})), "");
}

// The page sends the branch its commit button named: a branch switched
// outside since then refuses the commit, which stages and commits nothing.
TEST(CommitCommand, HeadOnAnotherBranchThanShownIsRefused) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  repo.git({"branch", "other"});
  // A tag of the same name does not change how the branch is read.
  repo.git({"tag", "main"});
  Host host;
  std::string p = repo.str();
  std::string before = head(repo);

  repo.git({"switch", "-q", "other"});
  repo.write("a.txt", "edited\n");
  EXPECT_EQ(invoke_err(host, "git_commit", {{"path", p}, {"message", "fix"}, {"branch", "main"}}),
            "Not committed: HEAD is on 'other' now, not on 'main' as shown; the branch was switched outside the "
            "app. Look at the branch and try again.");
  EXPECT_EQ(trim(repo.git({"rev-parse", "main"})), before);
  EXPECT_EQ(head(repo), before);
  EXPECT_EQ(trim(repo.git({"diff", "--cached", "--name-only"})), "");

  repo.git({"switch", "-q", "--detach", "HEAD"});
  EXPECT_NE(invoke_err(host, "git_commit", {{"path", p}, {"message", "fix"}, {"branch", "other"}})
                .find("HEAD is on a detached HEAD now, not on 'other'"),
            std::string::npos);
  EXPECT_EQ(head(repo), before);
  repo.git({"switch", "-q", "other"});
  EXPECT_NE(invoke_err(host, "git_commit", {{"path", p}, {"message", "fix"}, {"branch", ""}})
                .find("HEAD is on 'other' now, not on a detached HEAD"),
            std::string::npos);

  // On the branch shown, or with no branch sent (other callers), it commits.
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "on other"}, {"branch", "other"}});
  EXPECT_EQ(subject(repo, "other"), "on other");
  EXPECT_EQ(trim(repo.git({"rev-parse", "main"})), before);
  repo.write("a.txt", "again\n");
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "no branch sent"}});
  EXPECT_EQ(subject(repo, "other"), "no branch sent");

  // Before the first commit HEAD is already on its (unborn) branch.
  GitRepo fresh;
  fresh.write("f.txt", "f\n");
  invoke_ok(host, "git_commit", {{"path", fresh.str()}, {"message", "first"}, {"branch", "main"}});
  EXPECT_EQ(subject(fresh), "first");
}

TEST(AmendCommand, BlankMessageKeepsTheOldOne) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("original");
  Host host;
  std::string p = repo.str();
  repo.write("a.txt", "a2\n");
  repo.git({"add", "a.txt"});
  json amended = invoke_ok(host, "git_commit_amend", {{"path", p}, {"message", "   "}});
  EXPECT_EQ(amended["hash"], head(repo));
  EXPECT_EQ(subject(repo), "original");
  EXPECT_EQ(trim(repo.git({"rev-list", "--count", "HEAD"})), "1");

  invoke_ok(host, "git_commit_amend", {{"path", p}, {"message", "reworded"}});
  EXPECT_EQ(subject(repo), "reworded");

  StubGit stub("", false, 0);
  testing::use_git_program(host, stub.path());
  invoke_ok(host, "git_commit_amend", {{"path", p}, {"message", " padded "}});
  invoke_ok(host, "git_commit_amend", {{"path", p}});
  // The message as typed, whatever the user's cleanup and verbose settings;
  // the old one kept byte for byte. (The commit also looks HEAD up, before
  // and after.)
  std::vector<Args> commits;
  for (const auto& call : stub.calls())
    if (!call.empty() && call.front() == "commit") commits.push_back(call);
  EXPECT_EQ(commits, (std::vector<Args>{{"commit", "--amend", "--no-verbose", "--cleanup=whitespace", "-m", " padded "},
                                        {"commit", "--amend", "--no-verbose", "--no-edit", "--cleanup=verbatim"}}));
}

TEST(FixupCommand, TargetChecks) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  std::string target = repo.commit_all("target commit");
  repo.write("a.txt", "a2\n");
  repo.git({"add", "a.txt"});
  Host host;
  std::string p = repo.str();
  {
    StubGit stub;
    testing::use_git_program(host, stub.path());
    for (const char* bad : {"abc", "abcg", "", "--all", "HEAD"})
      EXPECT_EQ(invoke_err(host, "git_commit_fixup", {{"path", p}, {"sha", bad}}), "Invalid commit SHA") << bad;
    EXPECT_TRUE(stub.calls().empty());
  }
  Host fresh;
  json fixed = invoke_ok(fresh, "git_commit_fixup", {{"path", p}, {"sha", ascii_upper(target.substr(0, 10))}});
  EXPECT_EQ(fixed["hash"], head(repo));
  EXPECT_EQ(subject(repo), "fixup! target commit");

  std::string e = invoke_err(fresh, "git_commit_fixup", {{"path", p}, {"sha", "0123456789abcdef"}});
  EXPECT_FALSE(e.empty());
  EXPECT_NE(e.back(), '\n');
}

TEST(LogParser, GraphLinesAndFields) {
  // "~" stands for the field separator U+001F.
  std::string out =
      "*~aaa~Ann~2024-01-02~subject one\n"
      "|\\  \n"
      "| * ~bbb~Bob~2024-01-01~with~separator\n"
      "|/  \r\n"
      "\n"
      "* >~ccc~Cy~2023-12-31~last\n"
      "|\\\n"
      "too~few~parts\n";
  for (auto& ch : out)
    if (ch == '~') ch = '\x1f';
  EXPECT_EQ(git::parse_log_output(out).text(),
            R"({"entries":[)"
            R"({"sha":"aaa","subject":"subject one","author":"Ann","date":"2024-01-02","graph":"*","graphExtra":[]},)"
            R"({"sha":"bbb","subject":"with","author":"Bob","date":"2024-01-01","graph":"| * ","graphExtra":["|\\"]},)"
            R"({"sha":"ccc","subject":"last","author":"Cy","date":"2023-12-31","graph":"* >","graphExtra":["|/"]}]})");
}

json log(Host& host, const GitRepo& repo, json extra = json::object()) {
  extra["path"] = repo.str();
  return invoke_ok(host, "git_log", extra)["entries"];
}

TEST(LogCommand, LimitsRangeAndFileHistory) {
  GitRepo repo;
  Host host;
  std::string p = repo.str();
  // No commits yet: no history.
  EXPECT_EQ(log(host, repo), json::array());

  repo.write("a.txt", "1\n");
  repo.commit_all("one");
  repo.write("b.txt", "2\n");
  repo.commit_all("two");
  repo.write("a.txt", "3\n");
  std::string third = repo.commit_all("three");

  EXPECT_EQ(log(host, repo).size(), 3u);
  EXPECT_EQ(log(host, repo, {{"limit", 0}}).size(), 1u);
  EXPECT_EQ(log(host, repo, {{"limit", 1}}).size(), 1u);
  EXPECT_EQ(log(host, repo, {{"limit", 5000}, {"range", nullptr}}).size(), 3u);
  json newest = log(host, repo, {{"limit", 1}})[0];
  EXPECT_EQ(newest["sha"], third);
  EXPECT_EQ(newest["subject"], "three");
  EXPECT_EQ(newest["author"], "Test Author");
  EXPECT_EQ(newest["date"], "2024-01-01");
  // The graph drawing followed by the left/right mark.
  EXPECT_EQ(newest["graph"], "* >");

  json history = log(host, repo, {{"file", "a.txt"}});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["subject"], "three");
  EXPECT_EQ(history[1]["subject"], "one");
  // Blanks at the ends of a name are part of it.
  repo.write(" a.txt", "spaced\n");
  repo.commit_all("spaced");
  json spaced = log(host, repo, {{"file", " a.txt"}});
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0]["subject"], "spaced");
  EXPECT_EQ(log(host, repo, {{"file", "a.txt"}}).size(), 2u);
  EXPECT_EQ(log(host, repo, {{"range", "  HEAD~1..HEAD  "}}).size(), 1u);
  EXPECT_EQ(invoke_err(host, "git_log", {{"path", p}, {"file", "   "}}), "File path is empty");

  // An option in the range is read as a revision, never obeyed.
  fs::path written = repo.path() / "written.txt";
  EXPECT_FALSE(invoke_err(host, "git_log", {{"path", p}, {"range", "--output=" + written.string()}}).empty());
  EXPECT_FALSE(fs::exists(written));
}

TEST(LogCommand, ArgumentLists) {
  GitRepo repo;
  Host host;
  StubGit stub("", false, 0);
  testing::use_git_program(host, stub.path());
  const std::string fmt = "--pretty=format:%m%x1f%H%x1f%an%x1f%ad%x1f%s";
  std::string p = repo.str();
  invoke_ok(host, "git_log", {{"path", p}});
  invoke_ok(host, "git_log", {{"path", p}, {"limit", 5000}, {"range", "   "}});
  invoke_ok(host, "git_log", {{"path", p}, {"limit", 7}, {"range", "a..b"}, {"file", "x/y"}});
  // Before a walk of HEAD's history the host asks where the repository keeps
  // its refs; the stand-in answers nothing, so Git runs with the page's limit.
  auto calls = stub.calls();
  std::erase_if(calls, [](const Args& a) { return !a.empty() && a[0] == "rev-parse"; });
  EXPECT_EQ(calls, (std::vector<Args>{{"log", "--graph", "--decorate", "-n50", "--date=short", fmt},
                                      {"log", "--graph", "--decorate", "-n2000", "--date=short", fmt},
                                      {"log", "--graph", "--decorate", "-n7", "--date=short", fmt, "--end-of-options",
                                       "a..b", "--", ":(literal)x/y"}}));
}

TEST(LogCommand, MergeHistoryCarriesGraphLines) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("s.txt", "s\n");
  repo.commit_all("side work");
  repo.git({"checkout", "-q", "main"});
  repo.write("m.txt", "m\n");
  repo.commit_all("main work");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  Host host;
  json entries = log(host, repo);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0]["subject"], "merge side");
  EXPECT_EQ(entries[0]["graphExtra"], json::array());
  // The line that opens the merge's second parent belongs to the next entry.
  EXPECT_EQ(entries[1]["graphExtra"], json({"|\\"}));
  EXPECT_EQ(entries[1]["graph"], "| * >");
  EXPECT_EQ(entries[3]["subject"], "base");
  EXPECT_EQ(entries[3]["graphExtra"], json({"|/"}));
}

TEST(CherryPickAndRevert, ConflictsAndChecks) {
  GitRepo repo;
  repo.write("f.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("f.txt", "side\n");
  std::string side = repo.commit_all("side");
  repo.write("g.txt", "g\n");
  std::string clean = repo.commit_all("clean pick");
  repo.git({"checkout", "-q", "main"});
  Host host;
  std::string p = repo.str();

  EXPECT_NE(invoke_ok(host, "git_cherry_pick", {{"path", p}, {"sha", clean}}).value("output", "").find("clean pick"),
            std::string::npos);
  EXPECT_EQ(subject(repo), "clean pick");
  invoke_ok(host, "git_revert", {{"path", p}, {"sha", head(repo).substr(0, 7)}});
  EXPECT_EQ(subject(repo), "Revert \"clean pick\"");

  repo.write("f.txt", "main\n");
  repo.commit_all("main");
  std::string e = invoke_err(host, "git_cherry_pick", {{"path", p}, {"sha", side}});
  EXPECT_FALSE(e.empty());
  EXPECT_NE(e.back(), '\n');
  // The conflicted state stays for the next status to show.
  json s = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(s["staged"], json({"f.txt"}));
  EXPECT_EQ(s["unstaged"], json({"f.txt"}));
  repo.git({"cherry-pick", "--abort"});

  StubGit stub;
  testing::use_git_program(host, stub.path());
  EXPECT_EQ(invoke_err(host, "git_cherry_pick", {{"path", p}, {"sha", "abc"}}), "Invalid commit SHA");
  EXPECT_EQ(invoke_err(host, "git_revert", {{"path", p}, {"sha", "-n"}}), "Invalid commit SHA");
  EXPECT_TRUE(stub.calls().empty());
}

}  // namespace
}  // namespace dravelo
