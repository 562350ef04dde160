// How the git commands' arguments are decoded and guarded by the router.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "git_test_util.hpp"
#include "platform/process.hpp"
#include "support/child_program.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

using testing::Host;
using testing::invoke_err;
using testing::StubGit;
namespace fs = std::filesystem;

// Runs dravelo-invoke with one command and its JSON text; returns the exit
// status and what it wrote to its standard error.
std::pair<int, std::string> run_invoke(const fs::path& data, const std::string& command, const std::string& args) {
  testing::TempDir dir;
  const fs::path errors = dir / "stderr.txt";
  pid_t pid = testing::start_program(
      {(fs::path(DRAVELO_BUILD_DIR) / "dravelo-invoke").string(), "--data-dir", data.string(), command, args}, errors);
  if (pid < 0) return {-1, "spawn failed"};
  int status = testing::wait_program(pid);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_text(errors)};
}

TEST(GitArguments, DecodingTextsNameTheFirstBadKey) {
  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"git_status",
       {{"path", 5}},
       "invalid args `path` for command `git_status`: invalid type: integer `5`, expected a string"},
      {"git_status",
       {{"path", nullptr}},
       "invalid args `path` for command `git_status`: invalid type: null, expected a string"},
      {"git_commit", json::object(),
       "invalid args `path` for command `git_commit`: command git_commit missing required key path"},
      {"git_clone",
       {{"url", "u"}, {"dir", "/tmp/x"}, {"depth", 2.5}},
       "invalid args `depth` for command `git_clone`: invalid type: floating point `2.5`, expected u32"},
      {"git_diff",
       {{"path", "/tmp"}, {"file", "f"}, {"kind", "staged"}, {"ignoreWhitespace", "yes"}},
       "invalid args `ignoreWhitespace` for command `git_diff`: invalid type: string \"yes\", expected a boolean"},
      {"git_add",
       {{"path", "/tmp"}, {"files", "a.txt"}},
       "invalid args `files` for command `git_add`: invalid type: string \"a.txt\", expected a sequence"},
      {"git_stash_drop",
       {{"path", "/tmp"}, {"index", -1}},
       "invalid args `index` for command `git_stash_drop`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke_err(host, c.command, c.args), c.error) << c.command;
  EXPECT_TRUE(stub.calls().empty());
}

// Every path, name and text ends at its first NUL where it is used (a system
// call, one of Git's arguments), while guards judge the whole text: so a NUL
// anywhere in an argument is refused before the command runs. The repository
// and the folders around it are left exactly as they were.
TEST(GitArguments, ANulInAnyTextIsRefusedBeforeAnyUse) {
  testing::GitRepo remote = testing::GitRepo::bare();
  testing::GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("one");
  repo.write("a.txt", "changed\n");
  repo.write("u.txt", "untracked\n");
  testing::TempDir dir;
  Host host;
  const std::string p = repo.str();
  const std::string nul("\0", 1);
  auto state = [&] {
    return repo.git({"status", "--porcelain"}) + repo.git({"for-each-ref"}) + repo.git({"stash", "list"}) +
           repo.git({"config", "--local", "--list"});
  };
  const std::string before = state();
  const json settings_before = host.invoke("app_get_settings").value;
  const std::string tool = "{\"id\":\"t\",\"label\":\"T\",\"targets\":[],\"kind\":\"x\",\"command\":\"sh\"}";
  json tools = json::array({json::parse(tool)});
  tools[0]["args"] = json::array({"-c", "touch x" + nul});
  struct Case {
    const char* command;
    json args;
    const char* key;
  };
  const Case cases[] = {
      {"git_status", {{"path", "/boot" + nul}}, "path"},
      {"git_status", {{"path", p + nul + "/x"}}, "path"},
      {"git_is_repo", {{"path", "/boot" + nul}}, "path"},
      {"git_add", {{"path", p}, {"files", {"u.txt" + nul + "x"}}}, "files"},
      {"git_restore", {{"path", p}, {"files", {"a.txt" + nul}}}, "files"},
      {"git_restore", {{"path", p + nul}, {"files", {"a.txt"}}}, "path"},
      {"git_restore_all", {{"path", p + nul}}, "path"},
      {"git_commit", {{"path", p}, {"message", "m"}, {"files", {"a.txt" + nul}}}, "files"},
      {"git_clone", {{"url", remote.str()}, {"dir", (dir / "cloned").string() + nul + "x"}}, "dir"},
      {"git_clone", {{"url", remote.str() + nul + "x"}, {"dir", (dir / "cloned").string()}}, "url"},
      {"git_branch_create", {{"path", p}, {"name", "br" + nul + "x"}}, "name"},
      {"git_branch_checkout", {{"path", p}, {"name", "br" + nul + "x"}}, "name"},
      {"git_tag_create", {{"path", p}, {"name", "v1"}, {"message", "kept" + nul + "cut"}}, "message"},
      {"git_tag_create", {{"path", p}, {"name", "v1" + nul + "x"}}, "name"},
      {"git_stash_push", {{"path", p}, {"message", "kept" + nul + "cut"}}, "message"},
      {"git_remote_add", {{"path", p}, {"name", "up"}, {"url", "https://h/r" + nul + "x"}}, "url"},
      {"git_fetch", {{"path", p}, {"remote", "origin" + nul}}, "remote"},
      {"dev_git_config_set", {{"key", "user.name"}, {"value", "x"}, {"path", p + nul}}, "path"},
      {"dev_git_config_set", {{"key", "user.name"}, {"value", "x" + nul + "y"}, {"path", p}}, "value"},
      {"dev_git_config_set", {{"key", "user.name" + nul}, {"value", "x"}, {"path", p}}, "key"},
      {"app_set_settings", {{"externalTools", tools}}, "externalTools"},
      {"app_watch_repo", {{"path", p + nul}}, "path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke_err(host, c.command, c.args), "invalid args `" + std::string(c.key) + "` for command `" +
                                                       c.command +
                                                       "`: contains a NUL character, which no path, name or Git "
                                                       "argument can carry")
        << c.command << " " << c.args.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // Where a command has its own text for a NUL, that text is kept.
  EXPECT_EQ(invoke_err(host, "git_branch_delete", {{"path", p}, {"name", "main" + nul}}), "Invalid branch name");
  EXPECT_EQ(invoke_err(host, "git_log", {{"path", p}, {"file", "a.txt" + nul}}), "File path contains NUL");
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(fs::exists(dir / "cloned"));
  EXPECT_EQ(host.invoke("app_get_settings").value, settings_before);

  // From outside, as JSON text with an escaped NUL, the same.
  auto [status, error] = run_invoke(dir / "data", "git_status", R"({"path":"/boot\u0000"})");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(trim(error),
            "invalid args `path` for command `git_status`: contains a NUL character, which no path, name or Git "
            "argument can carry");

  // Text passed on whole keeps its NUL: the rules written to .gitignore.
  ASSERT_TRUE(
      host.invoke("fs_write_file", {{"repoPath", p}, {"relativePath", ".gitignore"}, {"content", "a" + nul + "b"}}).ok);
  EXPECT_EQ(testing::read_text(repo.path() / ".gitignore"), "a" + nul + "b");
}

// A link to a system folder is judged as the folder it leads to, by every
// command that takes a repository or a target folder. /proc is the target
// wherever a command would write: nothing can be made there, so a guard
// that failed could not write anything either.
TEST(GitArguments, ALinkToASystemFolderIsJudgedAsThatFolder) {
  testing::GitRepo remote = testing::GitRepo::bare();
  testing::TempDir dir;
  ASSERT_EQ(::symlink("/boot", (dir / "l-boot").c_str()), 0);
  ASSERT_EQ(::symlink("/proc", (dir / "l-proc").c_str()), 0);
  // A chain of links, the last relative, into a system tree.
  ASSERT_EQ(::symlink("/usr", (dir / "l-usr").c_str()), 0);
  ASSERT_EQ(::symlink("l-usr/lib", (dir / "l-lib").c_str()), 0);
  Host host;
  const std::string boot = (dir / "l-boot").string();
  const std::string proc = (dir / "l-proc").string();
  struct Case {
    const char* command;
    json args;
  };
  const Case cases[] = {
      {"git_status", {{"path", boot}}},
      {"git_status", {{"path", (dir / "l-lib").string()}}},
      {"git_is_repo", {{"path", boot}}},
      {"git_log", {{"path", proc + "/self"}}},
      {"git_restore_all", {{"path", proc}}},
      {"git_clone", {{"url", remote.str()}, {"dir", proc + "/cloned3"}}},
      {"dev_git_config_set", {{"key", "user.name"}, {"value", "x"}, {"path", proc}}},
      {"dev_git_config_list", {{"path", boot}}},
      {"app_watch_repo", {{"path", proc}}},
      {"app_export_settings", {{"dir", proc}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invoke_err(host, c.command, c.args), "Path is in a blocked system directory")
        << c.command << " " << c.args.dump();

  // A link to an ordinary repository is that repository.
  testing::GitRepo repo;
  ASSERT_EQ(::symlink(repo.path().c_str(), (dir / "l-repo").c_str()), 0);
  EXPECT_EQ(testing::invoke_ok(host, "git_is_repo", {{"path", (dir / "l-repo").string()}}), json({{"isRepo", true}}));
}

TEST(GitArguments, NullOptionalsAndExtraKeysAreIgnored) {
  testing::GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("init");
  Host host;
  StubGit stub("", false, 0);
  testing::use_git_program(host, stub.path());
  host.invoke("git_log", {{"path", repo.str()}, {"limit", nullptr}, {"extra", true}});
  host.invoke("git_log", {{"path", repo.str()}});
  auto calls = stub.calls();
  // The history walk's question about where the refs live is not the log.
  std::erase_if(calls, [](const auto& a) { return !a.empty() && a[0] == "rev-parse"; });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], calls[1]);
}

TEST(GitArguments, EveryCommandIsRouted) {
  Host host;
  const char* names[] = {"git_status",
                         "git_show",
                         "git_diff",
                         "git_blob_content",
                         "git_add",
                         "git_conflict_count",
                         "git_reset",
                         "git_restore",
                         "git_restore_all",
                         "git_clean",
                         "git_apply_cached",
                         "git_commit",
                         "git_commit_amend",
                         "git_commit_fixup",
                         "git_log",
                         "git_cherry_pick",
                         "git_revert",
                         "git_branch_list",
                         "git_branch_cleanup_candidates",
                         "git_branch_delete",
                         "git_branch_create",
                         "git_branch_checkout",
                         "git_clone",
                         "git_remote_add",
                         "git_pull",
                         "git_remote_ahead",
                         "git_is_repo",
                         "git_get_remote_origin",
                         "git_fetch",
                         "git_push",
                         "git_tag_list",
                         "git_tag_create",
                         "git_tag_delete",
                         "git_stash_push",
                         "git_stash_list",
                         "git_stash_pop",
                         "git_stash_drop",
                         "git_stash_apply",
                         "git_gitignore_templates"};
  for (const char* name : names) {
    testing::Answer a = host.invoke(name, {{"path", "/a/../b"}, {"dir", "/a/../b"}, {"url", "u"}});
    EXPECT_NE(a.error, "Command " + std::string(name) + " not found") << name;
  }
  EXPECT_EQ(host.invoke("git:status", {{"path", "/tmp"}}).error, "Command git:status not found");
}

// A command's arguments too long for one argument of a command line (every
// row of a large status) are read from a file ("@path") or standard input
// ("-").
TEST(GitArguments, TheHarnessReadsArgumentsFromAFileOrStandardInput) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  testing::TempDir dir;
  // Many rows, none of them real: over the 128 KiB one argument may hold.
  json rows = json::array();
  for (int i = 0; i < 20000; ++i) rows.push_back("gone/" + std::to_string(i) + ".txt");
  json args = {{"path", repo.str()}, {"shown", rows}, {"listedAt", "1.000000000"}};
  testing::write_text(dir / "args.json", args.dump());
  auto run = [&](const std::string& arguments, std::optional<std::string> input) {
    platform::ProcessSpec spec;
    spec.program = fs::path(DRAVELO_BUILD_DIR) / "dravelo-invoke";
    spec.args = {"--data-dir", (dir / "data").string(), "git_add", arguments};
    spec.stdin_data = std::move(input);
    return platform::run_process(spec);
  };
  for (const auto& [arguments, input] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"@" + (dir / "args.json").string(), std::nullopt}, {"-", args.dump()}}) {
    SCOPED_TRACE(arguments);
    auto out = run(arguments, input);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->exit_code, 0) << out->err;
    EXPECT_EQ(trim(out->out), "null");
  }
  auto missing = run("@" + (dir / "none.json").string(), std::nullopt);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->exit_code, 2);
  EXPECT_TRUE(starts_with(missing->err, "cannot read the JSON arguments from " + (dir / "none.json").string()))
      << missing->err;
}

}  // namespace
}  // namespace dravelo
