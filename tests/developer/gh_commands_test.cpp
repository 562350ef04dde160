// The `gh` commands of the dev family against a fake `gh`: argument lists,
// outcome rules, readers of its output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "dev_fixture.hpp"
#include "gh_service/github_session.hpp"

namespace dravelo::testing {
namespace {

using Args = std::vector<std::string>;
const std::string kListFields = "databaseId,status,conclusion,workflowName,createdAt,url";
const std::string kViewFields = "databaseId,status,conclusion,workflowName,displayTitle,url,jobs";

TEST_F(DevTest, ArgumentListsOfEveryGhCommand) {
  std::string repo = fs::canonical(tmp.path()).string();
  std::string here = fs::current_path().string();
  struct Case {
    std::string command;
    json args;
    Args expected;
    std::string cwd;  // empty: the host's current folder
  } cases[] = {
      {"dev_gh_version", json::object(), {"--version"}, ""},
      {"dev_gh_auth_status", json::object(), {"auth", "status"}, ""},
      {"dev_gh_run_list", {{"path", repo}}, {"run", "list", "--limit", "10", "--json", kListFields}, repo},
      {"dev_gh_run_list",
       {{"limit", 5}, {"repo", "o/r"}, {"path", repo}},
       {"run", "list", "--limit", "5", "--json", kListFields, "--repo", "o/r"},
       repo},
      {"dev_gh_run_list",
       {{"limit", 0}, {"path", nullptr}},
       {"run", "list", "--limit", "0", "--json", kListFields},
       ""},
      {"dev_gh_run_view", {{"runId", "42"}, {"path", repo}}, {"run", "view", "42", "--json", kViewFields}, repo},
      {"dev_gh_run_view",
       {{"runId", "42"}, {"repo", "o/r"}, {"path", repo}},
       {"run", "view", "42", "--repo", "o/r", "--json", kViewFields},
       repo},
      {"dev_gh_run_view", json::object(), {"run", "view", "--json", kViewFields}, ""},
      {"dev_gh_run_rerun", {{"runId", "7"}, {"path", repo}}, {"run", "rerun", "7", "--failed"}, repo},
      {"dev_gh_run_rerun", {{"runId", "7"}, {"repo", "o/r"}}, {"run", "rerun", "7", "--failed", "--repo", "o/r"}, ""},
      {"dev_gh_repo_fork", {{"path", repo}}, {"repo", "fork"}, repo},
      {"dev_gh_repo_fork", {{"clone", true}, {"path", repo}}, {"repo", "fork", "--clone"}, repo},
      {"dev_gh_repo_fork", {{"repo", "o/r"}, {"clone", true}}, {"repo", "fork", "o/r", "--clone"}, ""},
      {"dev_gh_repo_fork", {{"clone", false}}, {"repo", "fork"}, ""},
      {"dev_gh_repo_sync", {{"path", repo}}, {"repo", "sync"}, repo},
      {"dev_gh_repo_sync", {{"repo", "o/r"}}, {"repo", "sync", "-r", "o/r"}, ""},
      {"dev_gh_release_create", {{"tag", "v1"}, {"path", repo}}, {"release", "create", "v1"}, repo},
      {"dev_gh_release_create",
       {{"tag", "v1"}, {"title", ""}, {"notes", "-n"}, {"draft", true}},
       {"release", "create", "v1", "--title", "", "--notes", "-n", "--draft"},
       ""},
      {"dev_gh_config_get", {{"key", "editor"}}, {"config", "get", "editor"}, ""},
      {"dev_gh_config_set", {{"key", "editor"}, {"value", "vim -f"}}, {"config", "set", "editor", "vim -f"}, ""},
      {"dev_gh_config_set", {{"key", "pager"}, {"value", "-R"}}, {"config", "set", "--", "pager", "-R"}, ""},
      {"dev_gh_config_list", json::object(), {"config", "list"}, ""},
      {"dev_gh_alias_list", json::object(), {"alias", "list"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    Answer a = host.invoke(c.command, c.args);
    EXPECT_TRUE(a.ok) << a.error;
    FakeCall call = gh_call();
    EXPECT_EQ(call.args, c.expected);
    EXPECT_EQ(call.cwd, c.cwd.empty() ? here : c.cwd);
  }
}

TEST_F(DevTest, OptionLikeValuesAreRefusedBeforeGhRuns) {
  struct Case {
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"dev_gh_run_view", {{"runId", "--web"}}, "runId must not start with '-'"},
      {"dev_gh_run_rerun", {{"runId", "-1"}}, "runId must not start with '-'"},
      {"dev_gh_run_watch", {{"runId", "-i"}}, "runId must not start with '-'"},
      {"dev_gh_repo_fork", {{"repo", "--remote"}}, "repo must not start with '-'"},
      {"dev_gh_release_create", {{"tag", "--help"}}, "tag must not start with '-'"},
      {"dev_gh_config_get", {{"key", "-h"}}, "key must not start with '-'"},
      {"dev_gh_config_set", {{"key", "--x"}, {"value", "v"}}, "key must not start with '-'"},
      {"dev_git_config_get", {{"key", "--unset-all"}}, "key must not start with '-'"},
      {"dev_git_config_set", {{"key", "--unset-all"}, {"value", "user.email"}}, "key must not start with '-'"},
  };
  for (const auto& c : cases) {
    Answer a = host.invoke(c.command, c.args);
    EXPECT_EQ(a.error, c.error) << c.command;
  }
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

TEST_F(DevTest, OutcomeRules) {
  // A failing child answers its standard error, trimmed (possibly empty).
  fake_gh(scripted("out", "  boom: no such run\n", 1));
  EXPECT_EQ(host.invoke("dev_gh_run_rerun", {{"runId", "1"}}).error, "boom: no such run");
  fake_gh(scripted("", "", 2));
  Answer a = host.invoke("dev_gh_run_list", json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "");
  env.fakes.take_calls();

  // The folder: guarded, and one that does not exist fails at the start.
  EXPECT_EQ(host.invoke("dev_gh_run_list", {{"path", "/x/../y"}}).error, "Path must not contain .. segments");
  EXPECT_EQ(host.invoke("dev_gh_repo_sync", {{"path", (tmp.path() / "missing").string()}}).error,
            "No such file or directory (os error 2)");
  EXPECT_NE(host.invoke("dev_gh_run_list", {{"limit", -1}}).error.find("invalid args `limit` for command"),
            std::string::npos);
  EXPECT_NE(host.invoke("dev_gh_config_get", {{"key", 5}}).error.find("`key`"), std::string::npos);
  EXPECT_NE(host.invoke("dev_gh_release_create", json::object()).error.find("`tag`"), std::string::npos);
  EXPECT_NE(host.invoke("dev_gh_run_rerun", {{"runId", nullptr}}).error.find("`runId`"), std::string::npos);
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

TEST_F(DevTest, GhNotFound) {
  std::string old = std::getenv("PATH");
  ::setenv("PATH", tmp.path().c_str(), 1);
  Answer list = host.invoke("dev_gh_config_list", json::object());
  Answer version = host.invoke("dev_gh_version", json::object());
  Answer watch = host.invoke("dev_gh_run_watch", json::object());
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(list.error, "GitHub CLI (gh) not found. Install from https://cli.github.com");
  EXPECT_EQ(watch.error, "GitHub CLI (gh) not found. Install from https://cli.github.com");
  EXPECT_EQ(version.value, json::parse(R"({"installed":false,"version":null})"));
}

TEST_F(DevTest, VersionAnswers) {
  // Off the search path but still cached: not installed.
  host.state().github.gh_path.set(env.fakes.bin() / "gh");
  std::string old = std::getenv("PATH");
  ::setenv("PATH", tmp.path().c_str(), 1);
  Answer a = host.invoke("dev_gh_version");
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(a.value.dump(), R"({"installed":false,"version":null})");

  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {scripted("  gh version 2.23.0 (2023-02-27)  \nhttps://github.com/cli/cli/releases/tag/v2.23.0\n"),
       R"J({"installed":true,"version":"gh version 2.23.0 (2023-02-27)"})J"},
      {scripted("gh version 9\n", "", 1), R"({"installed":true,"version":null})"},
      {scripted("   \nsecond\n"), R"({"installed":true,"version":null})"},
      {"exec /nonexistent/program", R"({"installed":true,"version":null})"},
  };
  for (const auto& c : cases) {
    fake_gh(c.body);
    EXPECT_EQ(host.invoke("dev_gh_version").value.dump(), c.expected) << c.body;
  }
  env.fakes.take_calls();
}

TEST_F(DevTest, AuthStatus) {
  fake_gh(scripted("", "github.com\n  \xE2\x9C\x93 Logged in to github.com as octo\n", 0));
  Answer a = host.invoke("dev_gh_auth_status");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(
      a.value.dump(),
      json::parse(R"({"loggedIn":true,"summary":"github.com\n  \u2713 Logged in to github.com as octo"})").dump());

  fake_gh(scripted("line\n", "You are not logged into any GitHub hosts.\n", 1));
  a = host.invoke("dev_gh_auth_status");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["loggedIn"], false);
  EXPECT_EQ(a.value["summary"], "line\nYou are not logged into any GitHub hosts.");
  env.fakes.take_calls();
}

TEST_F(DevTest, AuthStatusTimesOutAndLeavesGhRunning) {
  // The fake tells its process id through a FIFO, then waits for ever.
  fs::path fifo = tmp.path() / "pid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int keep = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  fake_gh("printf '%s\\n' $$ 1<>" + shell_quote(fifo.string()) + "; exec sleep 60");
  dev::set_auth_status_time_limit(std::chrono::milliseconds(300));
  Answer a = host.invoke("dev_gh_auth_status");
  dev::set_auth_status_time_limit(std::chrono::seconds(5));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(), R"J({"loggedIn":false,"summary":"Timed out waiting for gh auth status (5s)"})J");

  std::string line;
  pollfd p{reader, POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    char buf[64];
    ssize_t n = ::read(reader, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(reader);
  ::close(keep);
  ASSERT_NE(line.find('\n'), std::string::npos);
  int pid = std::stoi(line);
  // The child is still running after the answer; the test ends it.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
}

TEST(AuthSummary, CutAt800BytesOnACharacterBoundary) {
  std::string a800(800, 'a');
  EXPECT_EQ(dev::auth_status_summary(a800, ""), a800);
  EXPECT_EQ(dev::auth_status_summary("  " + a800 + "b\n", ""), a800 + "\u2026");
  // A three-byte character on bytes 799..801 (1-based) is left out whole.
  std::string straddle = std::string(798, 'x') + "\u2713" + "tail";
  EXPECT_EQ(dev::auth_status_summary(straddle, ""), std::string(798, 'x') + "\u2026");
  EXPECT_EQ(dev::auth_status_summary("out\n", "err"), "out\nerr");
  EXPECT_EQ(dev::auth_status_summary("", "  \n"), "");
  EXPECT_EQ(dev::auth_status_summary("\xff", ""), "\xEF\xBF\xBD");
}

TEST_F(DevTest, ConfigAndAliasReading) {
  fake_gh(scripted("git_protocol=https\n editor = vim \nnovalue\n\na=b=c\r\n"));
  Answer a = host.invoke("dev_gh_config_list");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(), json::parse(R"({"entries":[{"key":"git_protocol","value":"https"},
      {"key":" editor ","value":" vim "},{"key":"a","value":"b=c"}]})")
                                .dump());

  fake_gh(scripted("co: pr checkout\nbad line\n  x :  run view --web:1  \n"));
  a = host.invoke("dev_gh_alias_list");
  EXPECT_EQ(a.value.dump(), json::parse(R"({"aliases":[{"name":"co","expansion":"pr checkout"},
      {"name":"x","expansion":"run view --web:1"}]})")
                                .dump());
  fake_gh(scripted(""));
  EXPECT_EQ(host.invoke("dev_gh_alias_list").value.dump(), R"({"aliases":[]})");

  // config get: exit 0 with nothing is the empty text; a failure is null.
  fake_gh(scripted("\n"));
  EXPECT_EQ(host.invoke("dev_gh_config_get", {{"key", "editor"}}).value.dump(), R"({"value":""})");
  fake_gh(scripted("", "unknown key", 1));
  EXPECT_EQ(host.invoke("dev_gh_config_get", {{"key", "editor"}}).value.dump(), R"({"value":null})");
  fake_gh(scripted("", " could not set\n", 1));
  EXPECT_EQ(host.invoke("dev_gh_config_set", {{"key", "k"}, {"value", "v"}}).error, "could not set");
  env.fakes.take_calls();
}

TEST_F(DevTest, ForkSyncReleaseAnswers) {
  fake_gh(scripted("https://github.com/o/r/releases/tag/v1\n"));
  EXPECT_EQ(host.invoke("dev_gh_release_create", {{"tag", "v1"}}).value.dump(),
            R"({"url":"https://github.com/o/r/releases/tag/v1"})");
  fake_gh(scripted(""));
  EXPECT_EQ(host.invoke("dev_gh_repo_sync").value.dump(), R"({"summary":""})");
  fake_gh(scripted(" Created fork me/r \n", "ignored"));
  EXPECT_EQ(host.invoke("dev_gh_repo_fork").value.dump(), R"({"summary":"Created fork me/r"})");

  struct Case {
    std::string err;
    std::string answer;
  } sync_cases[] = {
      {"X is not a fork\n", "This repository has no upstream configured (is it a fork?)"},
      {"can't sync: no upstream set", "This repository has no upstream configured (is it a fork?)"},
      {"Not a fork\n", "Not a fork"},
      {"network down", "network down"},
  };
  for (const auto& c : sync_cases) {
    fake_gh(scripted("", c.err, 1));
    EXPECT_EQ(host.invoke("dev_gh_repo_sync").error, c.answer) << c.err;
  }
  env.fakes.take_calls();
}

TEST(RunReaders, ListRows) {
  std::string out = R"( [
    {"databaseId": 123, "status": "completed", "conclusion": "success", "workflowName": "CI",
     "createdAt": "2024-01-01T00:00:00Z", "url": "u1"},
    {"databaseId": 5, "status": "queued", "workflowName": "CI", "createdAt": "c"},
    {"databaseId": 6, "status": 3, "workflowName": "CI", "createdAt": "c", "url": "u"},
    {"databaseId": "77", "status": "in_progress", "conclusion": null, "workflowName": "W",
     "createdAt": "c", "url": "u2"},
    {"databaseId": null, "status": "s", "conclusion": 1, "workflowName": "W", "createdAt": "c", "url": "u3"},
    {"status": "s", "workflowName": "W", "createdAt": "c", "url": "u4"},
    "junk"
  ] )";
  ojson runs = dev::read_run_list(out);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(
      runs[0].dump(),
      R"({"id":"123","status":"completed","conclusion":"success","workflow":"CI","createdAt":"2024-01-01T00:00:00Z","url":"u1"})");
  EXPECT_EQ(runs[1]["id"], "\"77\"");
  EXPECT_TRUE(runs[1]["conclusion"].is_null());
  EXPECT_EQ(runs[2]["id"], "null");
  EXPECT_TRUE(runs[2]["conclusion"].is_null());
  for (const char* bad : {"", "{}", "[1] x", "not json", "[{\"databaseId\":1,\"status\":\"\xff\"}]"})
    EXPECT_TRUE(dev::read_run_list(bad).empty()) << bad;
}

TEST(RunReaders, ViewWithJobsAndSteps) {
  std::string out = R"({"databaseId":"123","status":"completed","conclusion":null,"workflowName":"CI",
    "displayTitle":"Fix","url":"u","jobs":[
      {"name":"build","status":"completed","conclusion":"failure","startedAt":"s","completedAt":"e","url":"j",
       "steps":[{"name":"a","number":3,"status":"completed","conclusion":"success"},
                {"number":-2},{"number":3.0},{"number":"3"},{"number":18446744073709551615}, 7]},
      {},
      "x"
    ]})";
  ojson v = dev::read_run_view(out);
  EXPECT_EQ(v["id"], "123");
  EXPECT_TRUE(v["conclusion"].is_null());
  EXPECT_EQ(v["displayTitle"], "Fix");
  ASSERT_EQ(v["jobs"].size(), 3u);
  const ojson& steps = v["jobs"][0]["steps"];
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(
      steps[0].dump(),
      R"({"name":"a","number":3,"status":"completed","conclusion":"success","startedAt":null,"completedAt":null})");
  EXPECT_EQ(steps[1]["number"], -2);
  EXPECT_EQ(steps[2]["number"], 0);
  EXPECT_EQ(steps[3]["number"], 0);
  EXPECT_EQ(steps[4]["number"], 0);
  EXPECT_EQ(steps[5]["status"], "unknown");
  EXPECT_EQ(
      v["jobs"][1].dump(),
      R"({"name":"","status":"unknown","conclusion":null,"startedAt":null,"completedAt":null,"url":null,"steps":[]})");
  EXPECT_EQ(v["jobs"][2], v["jobs"][1]);

  EXPECT_EQ(dev::read_run_view("").dump(),
            R"({"id":null,"status":null,"conclusion":null,"workflow":null,"displayTitle":null,"url":null,"jobs":[]})");
  EXPECT_EQ(dev::read_run_view(R"({"databaseId":42,"jobs":{}})")["id"], "42");
  EXPECT_EQ(dev::read_run_view(R"({"databaseId":"\"\"x\""})")["id"], "\\\"\\\"x\\");
}

TEST_F(DevTest, RunListAndViewThroughTheRouter) {
  fake_gh(scripted(
      R"([{"databaseId":9,"status":"completed","conclusion":"success","workflowName":"CI","createdAt":"c","url":"u"}])"));
  Answer a = host.invoke("dev_gh_run_list", json::object());
  EXPECT_EQ(
      a.value,
      json::parse(
          R"({"runs":[{"id":"9","status":"completed","conclusion":"success","workflow":"CI","createdAt":"c","url":"u"}]})"));
  fake_gh(scripted("not json"));
  EXPECT_EQ(host.invoke("dev_gh_run_list", json::object()).value.dump(), R"({"runs":[]})");
  EXPECT_EQ(host.invoke("dev_gh_run_view", json::object()).value["jobs"], json::array());
  fake_gh(scripted(""));
  EXPECT_TRUE(host.invoke("dev_gh_run_rerun", {{"runId", "1"}}).value.is_null());
  env.fakes.take_calls();
}

}  // namespace
}  // namespace dravelo::testing

namespace dravelo::testing {
namespace {

TEST_F(DevTest, GhOutputPastTheBoundIsRefusedAndTheChildEnded) {
  const std::string too_large = "gh output too large (over 16 MiB)";
  // Exactly the bound is read whole: one line "k=vvv…" of 16 MiB.
  const std::string fill = "head -c " + std::to_string(dev::kToolOutputLimit - 3) + " /dev/zero | tr '\\0' v";
  fake_gh("printf 'k='; " + fill + "; printf '\\n'");
  Answer whole = host.invoke("dev_gh_config_list");
  ASSERT_TRUE(whole.ok) << whole.error.substr(0, 200);
  ASSERT_EQ(whole.value["entries"].size(), 1u);
  EXPECT_EQ(whole.value["entries"][0]["value"].get_ref<const std::string&>().size(), dev::kToolOutputLimit - 3);
  // One byte more is refused.
  fake_gh("printf 'k='; " + fill + "; printf 'v\\n'");
  EXPECT_EQ(host.invoke("dev_gh_config_list").error, too_large);

  // A gh that never stops printing: reading ends at the bound, the child
  // with it (the command could not answer otherwise).
  fake_gh("exec yes '{\"databaseId\":1,\"status\":\"completed\"},'");
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"dev_gh_run_list", json::object()},        {"dev_gh_run_view", json::object()},
      {"dev_gh_config_list", json::object()},     {"dev_gh_alias_list", json::object()},
      {"dev_gh_repo_fork", json::object()},       {"dev_gh_config_get", {{"key", "editor"}}},
      {"dev_gh_release_create", {{"tag", "v1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(host.invoke(c.command, c.args).error, too_large) << c.command;
  env.fakes.take_calls();
}

TEST_F(DevTest, RunListsHoldingMoreValuesThanTheBoundAreRefused) {
  // Within 16 MiB, but more values than any real list: refused before the
  // list is built.
  fake_gh("printf '['; yes '{},' | head -n " + std::to_string(kMaxJsonValues) + " | tr -d '\\n'; printf '{}]'");
  EXPECT_EQ(host.invoke("dev_gh_run_list").error, "gh output: " + json_too_many_values_text());
  EXPECT_EQ(host.invoke("dev_gh_run_view").error, "gh output: " + json_too_many_values_text());
  env.fakes.take_calls();
}

}  // namespace
}  // namespace dravelo::testing
