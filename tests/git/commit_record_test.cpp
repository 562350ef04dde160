// What a commit records is what the user chose: the message as typed
// whatever the message settings, only the files the Changes view listed, and
// an index left byte for byte as it was when a commit fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using testing::TempDir;

// The message stored in a commit or tag object, byte for byte.
std::string stored_message(const fs::path& repo, const std::string& object, const std::string& type = "commit") {
  std::string raw = testing::git(repo, {"cat-file", type, object});
  size_t blank = raw.find("\n\n");
  return blank == std::string::npos ? std::string() : raw.substr(blank + 2);
}

std::string index_bytes(const GitRepo& repo) { return testing::read_text(repo.path() / ".git" / "index"); }

void make_script(const fs::path& path, const std::string& body) {
  testing::write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

using Config = std::vector<std::pair<std::string, std::string>>;

void configure(const fs::path& repo, const Config& config) {
  for (const auto& [key, value] : config) testing::git(repo, {"config", key, value});
}

// The settings that rewrite a message given with -m, or one Git re-reads.
struct MessageSetting {
  const char* name;
  Config config;
};

const MessageSetting kMessageSettings[] = {
    {"no setting", {}},
    {"commit.cleanup=strip", {{"commit.cleanup", "strip"}}},
    {"commit.cleanup=scissors", {{"commit.cleanup", "scissors"}}},
    {"core.commentChar=f under strip", {{"commit.cleanup", "strip"}, {"core.commentChar", "f"}}},
    {"core.commentChar=R under strip", {{"commit.cleanup", "strip"}, {"core.commentChar", "R"}}},
    {"commit.verbose=true", {{"commit.verbose", "true"}}},
    {"commit.verbose=true with cleanup verbatim", {{"commit.verbose", "true"}, {"commit.cleanup", "verbatim"}}},
};

TEST(CommitMessages, StoredAsTypedWhateverTheSettings) {
  // Lines a comment character would drop, a scissors line, trailing blanks:
  // only the blanks at line ends and the blank lines at the end go, as Git
  // does for -m by default.
  const std::string typed =
      "#42 fix crash\n\nfixed the # handling\n# kept line\nfinal words   \n"
      "# ------------------------ >8 ------------------------\nRest after the scissors\n\n\n";
  const std::string stored =
      "#42 fix crash\n\nfixed the # handling\n# kept line\nfinal words\n"
      "# ------------------------ >8 ------------------------\nRest after the scissors\n";
  for (const auto& setting : kMessageSettings) {
    SCOPED_TRACE(setting.name);
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.write("side.txt", "side\n");
    repo.git({"add", "side.txt"});
    repo.git({"commit", "-q", "--cleanup=verbatim", "-m", "#9 picked\n\nfrom side\n"});
    std::string picked = testing::head_commit(repo.path());
    repo.git({"checkout", "-q", "main"});
    configure(repo.path(), setting.config);
    Host host;
    std::string p = repo.str();

    repo.write("a.txt", "changed\n");
    invoke_ok(host, "git_commit", {{"path", p}, {"message", typed}});
    EXPECT_EQ(stored_message(repo.path(), "HEAD"), stored);

    invoke_ok(host, "git_commit_amend", {{"path", p}, {"message", "#7 amended"}});
    EXPECT_EQ(stored_message(repo.path(), "HEAD"), "#7 amended\n");
    std::string amended = testing::head_commit(repo.path());
    // No new message: the old one is kept byte for byte.
    repo.write("b.txt", "b\n");
    repo.git({"add", "b.txt"});
    invoke_ok(host, "git_commit_amend", {{"path", p}});
    EXPECT_EQ(stored_message(repo.path(), "HEAD"), "#7 amended\n");
    EXPECT_NE(testing::head_commit(repo.path()), amended);

    repo.write("b.txt", "b2\n");
    repo.git({"add", "b.txt"});
    invoke_ok(host, "git_commit_fixup", {{"path", p}, {"sha", testing::head_commit(repo.path())}});
    EXPECT_EQ(stored_message(repo.path(), "HEAD"), "fixup! #7 amended\n");

    invoke_ok(host, "git_cherry_pick", {{"path", p}, {"sha", picked}});
    EXPECT_EQ(stored_message(repo.path(), "HEAD"), "#9 picked\n\nfrom side\n");
    invoke_ok(host, "git_revert", {{"path", p}, {"sha", picked}});
    EXPECT_EQ(stored_message(repo.path(), "HEAD"), "Revert \"#9 picked\"\n\nThis reverts commit " + picked + ".\n");

    invoke_ok(host, "git_tag_create", {{"path", p}, {"name", "v1"}, {"message", "#1 release\n# notes  \n"}});
    EXPECT_EQ(stored_message(repo.path(), "v1", "tag"), "#1 release\n# notes\n");
  }
}

TEST(CommitMessages, ARebasingPullKeepsTheMessagesItReplays) {
  for (const auto& setting : kMessageSettings) {
    SCOPED_TRACE(setting.name);
    testing::DivergedClone clone("#42 local fix\n");
    configure(clone.work, setting.config);
    testing::git(clone.work, {"config", "pull.rebase", "true"});
    Host host;
    invoke_ok(host, "git_pull", {{"path", clone.work.string()}});
    EXPECT_EQ(stored_message(clone.work, "HEAD"), "#42 local fix\n");
    EXPECT_EQ(stored_message(clone.work, "HEAD~1"), "theirs\n");
  }
}

// A commit with nothing staged commits what the Changes view lists: with
// status.showUntrackedFiles=no (a home folder kept in Git) it lists no
// untracked file, so none is committed or staged.
TEST(CommitFiles, UntrackedFilesTheViewDoesNotListAreNeverCommitted) {
  GitRepo repo;
  repo.write(".bashrc", "alias ll='ls -l'\n");
  repo.commit_all("home");
  repo.git({"config", "status.showUntrackedFiles", "no"});
  repo.write(".bashrc", "alias ll='ls -la'\n");
  repo.write(".env.local", "TOKEN=secret\n");
  repo.write("build/out.o", "binary\n");
  Host host;
  std::string p = repo.str();

  json listed = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(listed["unstaged"], json::parse(R"([".bashrc"])"));
  EXPECT_EQ(listed["untracked"], json::array());

  invoke_ok(host, "git_add", {{"path", p}});
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), ".bashrc\n");
  repo.git({"reset", "-q"});

  invoke_ok(host, "git_commit", {{"path", p}, {"message", "shell"}});
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), ".bashrc\n");
  EXPECT_EQ(repo.git({"status", "--porcelain", "-uall"}), "?? .env.local\n?? build/out.o\n");

  // Listed again, they are committed with everything else.
  repo.git({"config", "status.showUntrackedFiles", "normal"});
  repo.write(".bashrc", "alias ll='ls -lah'\n");
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["untracked"], json::parse(R"([".env.local","build/"])"));
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "all"}});
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), ".bashrc\n.env.local\nbuild/out.o\n");
}

// Why a commit fails, set up in the repository.
struct Failure {
  const char* name;
  // Configures the failure; `scratch` is a folder for its files.
  void (*arrange)(const GitRepo& repo, const fs::path& scratch);
  const char* error;  // a part of the error
};

const Failure kFailures[] = {
    {"pre-commit hook in core.hooksPath",
     [](const GitRepo& repo, const fs::path& scratch) {
       fs::create_directories(scratch / "hooks");
       make_script(scratch / "hooks" / "pre-commit", "echo 'lint failed' >&2\nexit 1\n");
       repo.git({"config", "core.hooksPath", (scratch / "hooks").string()});
     },
     "lint failed"},
    {"commit.gpgsign without the secret key",
     [](const GitRepo& repo, const fs::path& scratch) {
       make_script(scratch / "gpg", "echo 'gpg: skipped \"0xDEADBEEF\": No secret key' >&2\nexit 2\n");
       repo.git({"config", "commit.gpgsign", "true"});
       repo.git({"config", "user.signingkey", "0xDEADBEEF"});
       repo.git({"config", "gpg.program", (scratch / "gpg").string()});
     },
     "gpg failed to sign the data"},
    {"SSH signing with a missing key file",
     [](const GitRepo& repo, const fs::path& scratch) {
       repo.git({"config", "commit.gpgsign", "true"});
       repo.git({"config", "gpg.format", "ssh"});
       repo.git({"config", "user.signingkey", (scratch / "missing_key").string()});
     },
     ""},
};

// Every command that commits, as the page sends it.
struct CommitCall {
  const char* name;
  json args;  // besides "path"
};

TEST(CommitIndex, AFailedCommitLeavesTheIndexByteForByte) {
  const CommitCall calls[] = {
      {"everything (nothing staged)", {{"message", "m"}}},
      {"listed files", {{"message", "m"}, {"files", {"a.txt", "new.txt"}}}},
      {"what is staged", {{"message", "m"}, {"files", json::array()}}},
      {"amend with a message", {{"message", "reworded"}}},
      {"amend keeping the message", json::object()},
      {"fixup", json::object()},
  };
  auto command_of = [](const CommitCall& call) {
    std::string name = call.name;
    if (starts_with(name, "amend")) return std::string("git_commit_amend");
    if (name == "fixup") return std::string("git_commit_fixup");
    return std::string("git_commit");
  };
  for (const auto& failure : kFailures) {
    GitRepo repo;
    repo.write("a.txt", "1\n");
    repo.write("b.txt", "1\n");
    std::string base = repo.commit_all("base");
    // Partial staging: the index holds a version of a.txt that is neither
    // the committed one nor the one on disk.
    repo.write("a.txt", "2\n");
    repo.git({"add", "a.txt"});
    repo.write("a.txt", "3\n");
    repo.write("b.txt", "2\n");
    repo.write("new.txt", "new\n");
    TempDir scratch;
    failure.arrange(repo, scratch.path());
    // (A status run writes the index it refreshes: asked first.)
    const std::string status_before = repo.git({"status", "--porcelain"});
    const std::string before = index_bytes(repo);
    Host host;
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(failure.name) + ", " + call.name);
      json args = call.args;
      args["path"] = repo.str();
      if (std::string(call.name) == "fixup") args["sha"] = base;
      std::string e = invoke_err(host, command_of(call), args);
      EXPECT_NE(e.find(failure.error), std::string::npos) << e;
      EXPECT_EQ(index_bytes(repo), before);
      EXPECT_EQ(testing::head_commit(repo.path()), base);
      EXPECT_FALSE(fs::exists(repo.path() / ".git" / "index.lock"));
    }
    EXPECT_EQ(repo.git({"status", "--porcelain"}), status_before);
    for (const auto& entry : fs::directory_iterator(repo.path() / ".git"))
      EXPECT_FALSE(starts_with(entry.path().filename().string(), "dravelo")) << entry.path();
  }
}

TEST(CommitIndex, ASuccessfulCommitReplacesTheIndexAndALockIsRespected) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("base");
  repo.write("a.txt", "2\n");
  repo.write("new.txt", "new\n");
  // A hook that stages a file of its own: it works on the index being
  // committed, and what it staged is committed and kept.
  make_script(repo.path() / ".git" / "hooks" / "pre-commit", "echo formatted > hooked.txt\ngit add hooked.txt\n");
  Host host;
  std::string p = repo.str();

  // Another Git holds the index: nothing is done and its lock stays.
  testing::write_text(repo.path() / ".git" / "index.lock", "");
  const std::string before = index_bytes(repo);
  std::string e = invoke_err(host, "git_commit", {{"path", p}, {"message", "blocked"}});
  EXPECT_NE(e.find("index.lock': File exists. Another Git process seems to be running"), std::string::npos) << e;
  EXPECT_TRUE(fs::exists(repo.path() / ".git" / "index.lock"));
  EXPECT_EQ(index_bytes(repo), before);
  fs::remove(repo.path() / ".git" / "index.lock");

  invoke_ok(host, "git_commit", {{"path", p}, {"message", "all"}});
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nhooked.txt\nnew.txt\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "index.lock"));

  // The first commit of a repository, which has no index yet.
  GitRepo fresh;
  fresh.write("f.txt", "f\n");
  ASSERT_FALSE(fs::exists(fresh.path() / ".git" / "index"));
  invoke_ok(host, "git_commit", {{"path", fresh.str()}, {"message", "first"}});
  EXPECT_EQ(fresh.git({"ls-files", "--stage"}), "100644 " + trim(fresh.git({"hash-object", "f.txt"})) + " 0\tf.txt\n");
  EXPECT_EQ(fresh.git({"status", "--porcelain"}), "");
}

// Git knows a file changed in the same second as the index was written (same
// size, same time) only by comparing the file's time with the index's: the
// copy a commit stages on must keep the index's time.
TEST(CommitIndex, AChangeMadeInTheIndexsOwnSecondIsCommitted) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit_all("one");
  // Times compared without the change time, as core.trustctime=false asks:
  // the file and the index then share one second, as in a quick edit.
  repo.git({"config", "core.trustctime", "false"});
  const auto second = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(repo.path() / "f.txt", second);
  repo.git({"add", "f.txt"});
  fs::last_write_time(repo.path() / ".git" / "index", second);
  repo.write("f.txt", "two\n");
  fs::last_write_time(repo.path() / "f.txt", second);
  Host host;
  invoke_ok(host, "git_commit", {{"path", repo.str()}, {"message", "two"}});
  EXPECT_EQ(repo.git({"show", "HEAD:f.txt"}), "two\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace dravelo
