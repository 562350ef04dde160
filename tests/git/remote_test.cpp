// Remotes, clone and synchronisation against local bare repositories.
#include <gtest/gtest.h>

#include "commands/git/redaction.hpp"
#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using testing::ScopedEnv;
using testing::StubGit;
using testing::TempDir;

// Fills a bare remote with `commits` commits on main.
void push_history(const GitRepo& remote, int commits) {
  GitRepo seed;
  for (int i = 1; i <= commits; ++i) {
    seed.write("f.txt", std::to_string(i) + "\n");
    seed.commit_all("commit " + std::to_string(i));
  }
  seed.git({"push", "-q", remote.url(), "main"});
}

std::string count(const fs::path& repo) { return trim(testing::git(repo, {"rev-list", "--count", "HEAD"})); }

TEST(Clone, IntoMissingFoldersFullAndShallow) {
  GitRepo remote = GitRepo::bare();
  push_history(remote, 3);
  TempDir dir;
  Host host;
  std::string target = (dir.path() / "a/b/full").string();
  EXPECT_EQ(invoke_ok(host, "git_clone", {{"url", remote.url()}, {"dir", target}, {"depth", 0}}),
            json({{"path", target}}));
  EXPECT_EQ(count(target), "3");
  EXPECT_EQ(testing::read_text(fs::path(target) / "f.txt"), "3\n");

  std::string shallow = (dir.path() / "shallow/").string();
  invoke_ok(host, "git_clone", {{"url", remote.url()}, {"dir", shallow}, {"depth", 1}, {"recurseSubmodules", nullptr}});
  EXPECT_EQ(count(shallow), "1");

  // Into a folder that is not empty: Git's error, trimmed.
  std::string e = invoke_err(host, "git_clone", {{"url", remote.url()}, {"dir", target}});
  EXPECT_NE(e.find("already exists"), std::string::npos) << e;
  EXPECT_NE(e.back(), '\n');
}

TEST(Clone, WithSubmodules) {
  // File-URL submodules must be allowed explicitly since Git 2.38.1.
  ScopedEnv count_env("GIT_CONFIG_COUNT", "1");
  ScopedEnv key("GIT_CONFIG_KEY_0", "protocol.file.allow");
  ScopedEnv value("GIT_CONFIG_VALUE_0", "always");
  GitRepo lib = GitRepo::bare();
  push_history(lib, 1);
  GitRepo remote = GitRepo::bare();
  GitRepo seed;
  seed.write("main.txt", "m\n");
  seed.git({"submodule", "add", "-q", lib.url(), "lib"});
  seed.commit_all("with submodule");
  seed.git({"push", "-q", remote.url(), "main"});

  TempDir dir;
  Host host;
  std::string with = (dir.path() / "with").string();
  std::string without = (dir.path() / "without").string();
  invoke_ok(host, "git_clone", {{"url", remote.url()}, {"dir", with}, {"recurseSubmodules", true}});
  invoke_ok(host, "git_clone", {{"url", remote.url()}, {"dir", without}});
  EXPECT_TRUE(fs::exists(fs::path(with) / "lib/f.txt"));
  EXPECT_FALSE(fs::exists(fs::path(without) / "lib/f.txt"));
}

TEST(Clone, Refusals) {
  TempDir dir;
  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  fs::path marker = dir.path() / "marker";
  std::string target = (dir.path() / "x").string();
  EXPECT_EQ(invoke_err(host, "git_clone", {{"url", "file:///r"}, {"dir", "/"}}), "Invalid target directory");
  EXPECT_EQ(invoke_err(host, "git_clone", {{"url", "file:///r"}, {"dir", target + "/../y"}}),
            "Path must not contain .. segments");
  EXPECT_EQ(invoke_err(host, "git_clone", {{"url", "--upload-pack=touch " + marker.string()}, {"dir", target}}),
            "Invalid repository URL");
  EXPECT_EQ(invoke_err(host, "git_clone", {{"url", "u"}, {"dir", target}, {"depth", -1}}),
            "invalid args `depth` for command `git_clone`: invalid value: integer `-1`, expected u32");
  EXPECT_TRUE(stub.calls().empty());
  EXPECT_FALSE(fs::exists(marker));

  // The URL follows "--", after the options.
  host.invoke("git_clone", {{"url", "file:///r"}, {"dir", target}, {"recurseSubmodules", true}, {"depth", 2}});
  EXPECT_EQ(stub.calls(), (std::vector<std::vector<std::string>>{{"clone", "--progress", "--recurse-submodules",
                                                                  "--depth", "2", "--", "file:///r", "x"}}));
}

TEST(Remotes, AddIsRepoAndOrigin) {
  GitRepo repo;
  GitRepo remote = GitRepo::bare();
  Host host;
  std::string p = repo.str();
  TempDir plain;
  EXPECT_EQ(invoke_ok(host, "git_is_repo", {{"path", plain.path().string()}}), json({{"isRepo", false}}));
  fs::create_directories(repo.path() / "sub/dir");
  // A subfolder is refused up front, naming the folder to open instead.
  std::string top = fs::canonical(repo.path()).string();
  EXPECT_EQ(invoke_err(host, "git_is_repo", {{"path", p + "/sub/dir"}}),
            "This folder is inside the Git repository at " + top + ". Open " + top + " instead.");
  EXPECT_EQ(invoke_ok(host, "git_is_repo", {{"path", p + "/.git"}}), json({{"isRepo", false}}));

  EXPECT_EQ(invoke_ok(host, "git_get_remote_origin", {{"path", p}}), json({{"url", nullptr}}));
  EXPECT_EQ(invoke_ok(host, "git_remote_add", {{"path", p}, {"name", "origin"}, {"url", remote.url()}}), nullptr);
  // Already there: not an error.
  EXPECT_EQ(invoke_ok(host, "git_remote_add", {{"path", p}, {"name", "origin"}, {"url", "file:///else"}}), nullptr);
  EXPECT_EQ(invoke_ok(host, "git_get_remote_origin", {{"path", p}}), json({{"url", remote.url()}}));

  EXPECT_EQ(invoke_err(host, "git_remote_add", {{"path", p}, {"name", "-f"}, {"url", remote.url()}}),
            "Invalid remote name");
  EXPECT_EQ(invoke_err(host, "git_remote_add", {{"path", p}, {"name", "up"}, {"url", "--mirror=fetch"}}),
            "Invalid repository URL");
  EXPECT_FALSE(invoke_err(host, "git_remote_add", {{"path", p}, {"name", "bad name"}, {"url", "x"}}).empty());
}

TEST(Fetch, ArgumentsAndOptionShapedValues) {
  GitRepo repo;
  TempDir dir;
  fs::path marker = dir.path() / "marker";
  Host host;
  std::string p = repo.str();
  std::string e = invoke_err(host, "git_fetch", {{"path", p}, {"remote", "--upload-pack=touch " + marker.string()}});
  EXPECT_EQ(e, "Invalid remote name");
  EXPECT_EQ(invoke_err(host, "git_fetch", {{"path", p}, {"remote", "origin"}, {"refspec", "--upload-pack=x"}}),
            "Invalid refspec");
  EXPECT_FALSE(fs::exists(marker));

  StubGit stub("", false, 0);
  testing::use_git_program(host, stub.path());
  invoke_ok(host, "git_fetch", {{"path", p}});
  invoke_ok(host, "git_fetch", {{"path", p}, {"refspec", "main"}});
  invoke_ok(host, "git_fetch", {{"path", p}, {"remote", "origin"}, {"refspec", "+refs/heads/a:refs/remotes/o/a"}});
  invoke_ok(host, "git_fetch", {{"path", p}, {"remote", ""}});
  EXPECT_EQ(stub.calls(), (std::vector<std::vector<std::string>>{
                              {"fetch", "--progress"},
                              {"fetch", "--progress"},
                              {"fetch", "--progress", "--", "origin", "+refs/heads/a:refs/remotes/o/a"},
                              {"fetch", "--progress", "--", ""}}));
}

// Git quotes the remote's address in its errors; a token in it never leaves.
TEST(Fetch, ErrorTextsCarryNoToken) {
  GitRepo repo;
  TempDir dir;
  const std::string token = "ghp_" + std::string(36, 'a');
  repo.git({"remote", "add", "origin", (dir.path() / token).string()});
  Host host;
  std::string e = invoke_err(host, "git_fetch", {{"path", repo.str()}});
  EXPECT_EQ(e.find(token), std::string::npos) << e;
  EXPECT_NE(e.find("[redacted]"), std::string::npos) << e;
}

// A password in a remote's address is never answered nor quoted in an
// error. The address points at a closed local port.
TEST(Remotes, PasswordsInAddressesAreRedacted) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  repo.git({"remote", "add", "origin", "http://alice:S3cret@127.0.0.1:1/r.git"});
  // An upstream, so that the pull goes to the remote.
  repo.git({"config", "branch.main.remote", "origin"});
  repo.git({"config", "branch.main.merge", "refs/heads/main"});
  Host host;
  std::string p = repo.str();
  EXPECT_EQ(invoke_ok(host, "git_get_remote_origin", {{"path", p}}),
            json({{"url", "http://alice:[redacted]@127.0.0.1:1/r.git"}}));
  for (const char* command : {"git_fetch", "git_push", "git_pull"}) {
    std::string e = invoke_err(host, command, {{"path", p}});
    EXPECT_EQ(e.find("S3cret"), std::string::npos) << command << ": " << e;
    EXPECT_NE(e.find("127.0.0.1"), std::string::npos) << command << ": " << e;
  }
  struct Case {
    const char* text;
    const char* redacted;
  } cases[] = {
      {"fatal: unable to access 'https://bob:pa:ss@host/r.git/': 403",
       "fatal: unable to access 'https://bob:[redacted]@host/r.git/': 403"},
      {"To ssh://git:pw@host:22/r then http://host/x and https://user@host/y",
       "To ssh://git:[redacted]@host:22/r then http://host/x and https://[redacted]@host/y"},
      {"a://:p@h b://u:@h", "a://:[redacted]@h b://u:@h"},
      {"git+https://u:p@h", "git+https://u:[redacted]@h"},
      {"://u:p@h", "://u:p@h"},
      // A user alone is where a token goes; over SSH it is an account name.
      {"'https://glpat-AbCdEf0123456789xyz@gitlab.example/r.git/'", "'https://[redacted]@gitlab.example/r.git/'"},
      {"HTTPS://ghp_x@github.com/o/r git://t@h/r", "HTTPS://[redacted]@github.com/o/r git://[redacted]@h/r"},
      {"ssh://git@host/r SSH://alice@host:22/r git+ssh://bob@h/r ssh+git://carol@h/r",
       "ssh://git@host/r SSH://alice@host:22/r git+ssh://bob@h/r ssh+git://carol@h/r"},
      {"https://@host/r https://[redacted]@host/r", "https://@host/r https://[redacted]@host/r"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url_credentials(c.text), c.redacted) << c.text;
}

// A personal token written as the user of a remote's address (the usual way
// to put one there) is neither answered nor quoted in any error, clone's
// included. The addresses point at a closed local port.
TEST(Remotes, TokensAsTheUserOfAnAddressAreRedacted) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  const std::string token = "glpat-AbCdEf0123456789xyz";
  repo.git({"remote", "add", "origin", "http://" + token + "@127.0.0.1:1/r.git"});
  repo.git({"config", "branch.main.remote", "origin"});
  repo.git({"config", "branch.main.merge", "refs/heads/main"});
  Host host;
  std::string p = repo.str();
  EXPECT_EQ(invoke_ok(host, "git_get_remote_origin", {{"path", p}}),
            json({{"url", "http://[redacted]@127.0.0.1:1/r.git"}}));
  TempDir dir;
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"git_fetch", {{"path", p}}},
      {"git_pull", {{"path", p}}},
      {"git_push", {{"path", p}}},
      {"git_clone", {{"url", "http://" + token + "@127.0.0.1:1/r.git"}, {"dir", (dir / "c").string()}}},
  };
  for (const auto& c : cases) {
    std::string e = invoke_err(host, c.command, c.args);
    EXPECT_EQ(e.find("glpat-"), std::string::npos) << c.command << ": " << e;
    EXPECT_NE(e.find("127.0.0.1"), std::string::npos) << c.command << ": " << e;
  }
}

// What a failed pull says is Git's message, without the transfer's progress.
TEST(Sync, PullErrorsCarryNoProgress) {
  GitRepo remote = GitRepo::bare();
  push_history(remote, 2);
  TempDir dir;
  fs::path work = dir.path() / "work";
  testing::git(dir.path(), {"clone", "-q", remote.url(), work.string()});
  GitRepo other;
  other.git({"pull", "-q", remote.url(), "main"});
  other.write("f.txt", "theirs\n");
  other.commit_all("theirs");
  other.git({"push", "-q", remote.url(), "main"});
  testing::write_text(work / "f.txt", "ours\n");
  testing::git(work, {"commit", "-qam", "ours"});
  Host host;
  std::string e = invoke_err(host, "git_pull", {{"path", work.string()}});
  EXPECT_NE(e.find("CONFLICT"), std::string::npos) << e;
  for (const char* progress : {"Enumerating objects", "Counting objects", "Unpacking objects", "Total "})
    EXPECT_EQ(e.find(progress), std::string::npos) << e;
}

TEST(Sync, CloneChangeCommitPushAndCounts) {
  GitRepo remote = GitRepo::bare();
  push_history(remote, 1);
  TempDir dir;
  Host host;
  std::string p = (dir.path() / "work").string();
  invoke_ok(host, "git_clone", {{"url", remote.url()}, {"dir", p}});
  testing::git(p, {"config", "user.name", "Test Author"});
  testing::git(p, {"config", "user.email", "author@example.com"});
  EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", p}}), json({{"ahead", 0}, {"behind", 0}}));

  testing::write_text(fs::path(p) / "f.txt", "local\n");
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "local change"}});
  testing::write_text(fs::path(p) / "g.txt", "more\n");
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "another"}});
  EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", p}}), json({{"ahead", 2}, {"behind", 0}}));
  // Git reports a push on its error stream: the summary is empty, and the
  // report is what Git printed.
  json pushed = invoke_ok(host, "git_push", {{"path", p}});
  EXPECT_EQ(pushed["summary"], "");
  EXPECT_NE(pushed.value("output", "").find("main -> main"), std::string::npos) << pushed.dump();
  EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", p}}), json({{"ahead", 0}, {"behind", 0}}));
  EXPECT_EQ(trim(remote.git({"log", "-1", "--format=%s", "main"})), "another");

  // Someone else pushes three commits: behind after a fetch, then pulled.
  GitRepo other;
  other.git({"pull", "-q", remote.url(), "main"});
  for (int i = 0; i < 3; ++i) {
    other.write("h.txt", std::to_string(i));
    other.commit_all("theirs " + std::to_string(i));
  }
  other.git({"push", "-q", remote.url(), "main"});
  invoke_ok(host, "git_fetch", {{"path", p}, {"remote", "origin"}});
  EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", p}}), json({{"ahead", 0}, {"behind", 3}}));
  json pulled = invoke_ok(host, "git_pull", {{"path", p}});
  EXPECT_NE(pulled["summary"].get<std::string>().find("Fast-forward"), std::string::npos) << pulled;
  EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", p}}), json({{"ahead", 0}, {"behind", 0}}));
}

TEST(Sync, NoUpstream) {
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("init");
  Host host;
  std::string p = repo.str();
  EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", p}}), json({{"ahead", nullptr}, {"behind", nullptr}}));
  // A pull or push without any remote says so in the host's words.
  EXPECT_EQ(invoke_err(host, "git_pull", {{"path", p}}),
            "This repository has no remote to pull from. Add a remote first.");
  EXPECT_EQ(invoke_err(host, "git_push", {{"path", p}}),
            "This repository has no remote to push to. Add a remote first.");
  EXPECT_EQ(invoke_err(host, "git_pull", {{"path", p + "/.."}}), "Path must not contain .. segments");
}

TEST(Sync, CountsParsedFieldByField) {
  GitRepo repo;
  Host host;
  struct Case {
    const char* output;
    json expected;
  };
  const Case cases[] = {
      {"3\t0\n", {{"ahead", 0}, {"behind", 3}}},
      {"+4 \t 2", {{"ahead", 2}, {"behind", 4}}},
      {"7\n", {{"ahead", nullptr}, {"behind", 7}}},
      {"x 5", {{"ahead", 5}, {"behind", nullptr}}},
      {"4294967296 4294967295", {{"ahead", 4294967295u}, {"behind", nullptr}}},
  };
  for (const auto& c : cases) {
    StubGit stub(std::string("printf '") + c.output + "'", false, 0);
    testing::use_git_program(host, stub.path());
    EXPECT_EQ(invoke_ok(host, "git_remote_ahead", {{"path", repo.str()}}), c.expected) << c.output;
  }
}

}  // namespace
}  // namespace dravelo
