// Invoking plug-ins: a real plug-in under the project's Bun for the request
// line and the reply rules, fake `bun` programs only for faults a real one
// cannot be made to show, and the checks that start no process at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/plugins/plugin_invoke.hpp"
#include "support/fake_programs.hpp"
#include "support/git_repo.hpp"
#include "support/invoke.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace dravelo::plugins {
namespace {

using testing::Host;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// The Bun binary that scripts/setup installs from the npm registry.
fs::path project_bun() {
  // The path names the Linux x64 baseline package alone, so where only another build is installed
  // nothing exists here and the WithBun constructor reports it.
  return fs::path(DRAVELO_SOURCE_DIR) / "tools" / "bun" / "node_modules" / "@oven" / "bun-linux-x64-baseline" / "bin" /
         "bun";
}

// The mode is set after the text on each call, so a test can replace a script under the same path
// and the new one is startable too.
void write_executable(const fs::path& path, const std::string& text) {
  write_text(path, text);
  ::chmod(path.c_str(), 0755);
}

// A probe plug-in whose methods each show one reply rule.
const char* kProbeScript = R"TS(
const input = await Bun.stdin.text();
const method = JSON.parse(input.split("\n")[0]).method;
const out = (s: string) => process.stdout.write(s);
switch (method) {
  case "echo": out(JSON.stringify({ message: input })); break;
  case "cwd": out(JSON.stringify({ message: process.cwd() })); break;
  case "empty": break;
  case "blank": out("  \n\t "); break;
  case "ok-false": out(JSON.stringify({ ok: false })); break;
  case "ok-false-message": out(JSON.stringify({ ok: false, message: "still fine" })); break;
  case "ok-false-error": out(JSON.stringify({ ok: false, error: "it broke" })); break;
  case "ok-false-empty-error": out(JSON.stringify({ ok: false, error: "" })); break;
  case "ok-true-empty-message": out('  {"ok":true,"message":""}  '); break;
  case "ok-string": out('{"ok":"false"}'); break;
  case "array": out("[1, 2]"); break;
  case "number": out("42"); break;
  case "text": out("{} and more"); break;
  case "message-kept": out(JSON.stringify({ message: "  padded  " })); break;
  case "stderr-on-success": console.error("noise"); out(JSON.stringify({ message: "done" })); break;
  case "exit-3": process.exit(3);
  case "exit-3-stderr": console.error("  it failed\n"); out("ignored"); process.exit(3);
  case "killed": process.kill(process.pid, "SIGKILL"); break;
  case "hang": setInterval(() => {}, 1000); break;
  case "flood": out("x".repeat(3 * 1024 * 1024)); break;
  case "flood-stay": out("x".repeat(3 * 1024 * 1024)); setInterval(() => {}, 1000); break;
  case "flood-stderr": process.stderr.write("e".repeat(3 * 1024 * 1024)); break;
  case "flood-stderr-stay": process.stderr.write("e".repeat(3 * 1024 * 1024)); setInterval(() => {}, 1000); break;
  default: out("unexpected " + method);
}
)TS";

// Each id here needs a case of the same name in kProbeScript. A method the manifest does not
// contribute is refused before Bun starts, and an id without a case answers "unexpected" and its
// name, so a new probe is added in both places.
std::string probe_manifest() {
  std::string commands;
  for (const char* m : {"echo",
                        "cwd",
                        "empty",
                        "blank",
                        "ok-false",
                        "ok-false-message",
                        "ok-false-error",
                        "ok-false-empty-error",
                        "ok-true-empty-message",
                        "ok-string",
                        "array",
                        "number",
                        "text",
                        "message-kept",
                        "stderr-on-success",
                        "exit-3",
                        "exit-3-stderr",
                        "killed",
                        "hang",
                        "flood",
                        "flood-stay",
                        "flood-stderr",
                        "flood-stderr-stay"}) {
    // The comma goes before every entry but the first, because JSON takes no trailing comma: two
    // ids give {"id":"echo",...},{"id":"cwd",...}.
    if (!commands.empty()) commands += ",";
    commands += std::string(R"({"id":")") + m + R"(","title":"Title )" + m + R"("})";
  }
  // The id must equal the folder name that install_probe creates, and the permissions list must
  // not be empty; otherwise each call would end in a manifest error and never reach the script.
  return R"({"id":"probe","name":"Probe","version":"1","main":"src/probe.ts","permissions":["test"],)"
         R"("contributes":{"commands":[)" +
         commands + "]}}";
}

// Makes the project's Bun the one found on PATH.
class WithBun : public ::testing::Test {
 protected:
  WithBun() {
    // ADD_FAILURE records the failure and carries on; the ASSERT macros return from the function
    // they stand in, which a constructor does not allow.
    if (!fs::exists(project_bun()))
      ADD_FAILURE() << "Bun is missing at " << project_bun() << "; run scripts/setup (npm ci in tools/bun)";
    fs::create_directories(bin_.path());
    fs::create_symlink(project_bun(), bin_.path() / "bun");
    // The folder with the link stands first, so a bun installed in one of the system folders is
    // not taken in its place.
    env_.set("PATH", bin_.path().string() + ":/usr/local/bin:/usr/bin:/bin");
    // BUN_INSTALL names a folder that is never created and HOME an empty one, so the places
    // searched after PATH cannot supply a developer's own Bun.
    env_.set("BUN_INSTALL", (scratch_ / "no-bun-install").string());
    env_.set("HOME", scratch_.path().string());
    // The value 0 turns off Bun's transpiler cache on disk, so each run works from the script as
    // just written.
    env_.set("BUN_RUNTIME_TRANSPILER_CACHE_PATH", "0");
  }

  // `root` is the folder that holds the plug-ins, not the plug-in's own: data_dir()/plugins when
  // the call goes through Host, or any folder handed straight to invoke_plugin.
  fs::path install_probe(const fs::path& root) {
    fs::path folder = root / "probe";
    fs::create_directories(folder / "src");
    write_text(folder / "dravelo.plugin.json", probe_manifest());
    write_text(folder / "src" / "probe.ts", kProbeScript);
    return folder;
  }

  TempDir bin_;
  TempDir scratch_;
  // Declared last and so destroyed first, while the folders that its values name still exist.
  ScopedEnv env_;
};

// The probe's echo method sends back its whole standard input as the message, so the result
// compared here is the exact request the plug-in received, closing newline included.
TEST_F(WithBun, RequestLineIsCompactWithSortedParamsAndTrimmedMethod) {
  Host host;
  install_probe(host.data_dir() / "plugins");
  json params = json::parse(R"({"zeta":[1,2.5,{"b":null,"a":"\u00e9"}],"alpha":{"y":true,"x":"q\"uote"}})");
  auto a = host.invoke("plugins_invoke", {{"id", "probe"}, {"method", "  echo\t"}, {"params", params}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["result"],
            "{\"method\":\"echo\",\"params\":{\"alpha\":{\"x\":\"q\\\"uote\",\"y\":true},"
            "\"zeta\":[1,2.5,{\"a\":\"\xC3\xA9\",\"b\":null}]}}\n");

  // Null params stay null in the request; they are neither dropped nor turned into an empty
  // object.
  auto null_params = host.invoke("plugins_invoke", {{"id", "probe"}, {"method", "echo"}, {"params", nullptr}});
  ASSERT_TRUE(null_params.ok) << null_params.error;
  EXPECT_EQ(null_params.value["result"], "{\"method\":\"echo\",\"params\":null}\n");

  auto cwd = host.invoke("plugins_invoke", {{"id", "probe"}, {"method", "cwd"}, {"params", json::object()}});
  ASSERT_TRUE(cwd.ok) << cwd.error;
  // Both sides are resolved first, since the temporary folder may be reached through a link while
  // the plug-in reports the resolved path.
  EXPECT_EQ(fs::canonical(cwd.value["result"].get<std::string>()),
            fs::canonical(host.data_dir() / "plugins" / "probe"));
}

// The rows fix the order of the rules. A failed exit wins over anything printed, with trimmed
// stderr as the error if there is any. After a clean exit, an object's `ok` counts as failure only
// when it is the boolean false and no message comes with it. A non-empty message is the result,
// kept with its padding; other output is returned trimmed, and blank output becomes "Ran" and the
// method.
TEST_F(WithBun, ReplyRules) {
  Host host;
  install_probe(host.data_dir() / "plugins");
  struct Case {
    std::string method;
    bool ok;
    std::string text;  // result or error
  };
  // Some rows differ in one detail only. An `error` that is present but empty stays an empty
  // error, while a missing one gives the general text. An empty `message` does not count as a
  // message, so the whole object is returned. The string "false" is not the boolean and fails
  // nothing.
  const std::vector<Case> cases = {
      {"empty", true, "Ran empty"},
      {"blank", true, "Ran blank"},
      {"ok-false", false, "Plugin command failed"},
      {"ok-false-message", true, "still fine"},
      {"ok-false-error", false, "it broke"},
      {"ok-false-empty-error", false, ""},
      {"ok-true-empty-message", true, R"({"ok":true,"message":""})"},
      {"ok-string", true, R"({"ok":"false"})"},
      {"array", true, "[1, 2]"},
      {"number", true, "42"},
      {"text", true, "{} and more"},
      {"message-kept", true, "  padded  "},
      {"stderr-on-success", true, "done"},
      {"exit-3", false, "Plugin exited with status exit code: 3"},
      {"exit-3-stderr", false, "it failed"},
      {"killed", false, "Plugin exited with status signal: 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    auto a = host.invoke("plugins_invoke", {{"id", "probe"}, {"method", c.method}, {"params", {{"repoPath", "/r"}}}});
    EXPECT_EQ(a.ok, c.ok) << c.method << ": " << a.value.dump();
    // The whole value is compared, so a field added beside `result` fails the test too.
    if (c.ok)
      EXPECT_EQ(a.value, json({{"result", c.text}})) << c.method;
    else
      EXPECT_EQ(a.error, c.text) << c.method;
  }
}

TEST_F(WithBun, RunawayPluginsAreStopped) {
  TempDir root;
  install_probe(root.path());
  InvokeLimits limits;
  limits.timeout = std::chrono::milliseconds(1500);
  // 1 << 20 is 1048576 bytes, the 1 MiB of the refusal text. Each flood writes 3 * 1024 * 1024 =
  // 3145728 bytes, three times the bound.
  limits.max_output = size_t(1) << 20;
  auto hang = invoke_plugin(root.path(), "probe", "hang", json::object(), limits);
  ASSERT_FALSE(hang.ok());
  EXPECT_EQ(hang.error(), "Plugin did not finish within 1500 ms and was stopped");

  // Far beyond the wait for any flood: one that is not cut as it arrives
  // would end in the time limit's text instead of the refusal.
  limits.timeout = std::chrono::minutes(10);
  // Each stream is flooded twice, once by a plug-in that then ends and once by one that stays
  // alive. The second kind would hold the call for ten minutes if the bound were only checked
  // after the exit.
  for (const char* method : {"flood", "flood-stay", "flood-stderr", "flood-stderr-stay"}) {
    auto flood = invoke_plugin(root.path(), "probe", method, json::object(), limits);
    ASSERT_FALSE(flood.ok()) << method;
    EXPECT_EQ(flood.error(), "Plugin output exceeded 1 MiB") << method;
  }
}

TEST_F(WithBun, ShippedPluginInstallsAndRunsThroughTheRouter) {
  Host host;
  testing::GitRepo repo;
  repo.write("src/main.c", "int main() { return 0; } // TODO: tidy\n");
  repo.write("README.md", "FIXME later\n");
  repo.commit_all("first");

  auto market = host.invoke("plugins_list_marketplace");
  ASSERT_TRUE(market.ok) << market.error;
  bool listed = false;
  for (const auto& p : market.value["plugins"])
    if (p["id"] == "repo-stats") listed = true;
  ASSERT_TRUE(listed) << market.value.dump();

  auto installed = host.invoke("plugins_install", {{"id", "repo-stats"}});
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value,
            json({{"id", "repo-stats"}, {"path", (host.data_dir() / "plugins" / "repo-stats").string()}}));

  auto list = host.invoke("plugins_list_installed");
  ASSERT_TRUE(list.ok) << list.error;
  ASSERT_EQ(list.value["plugins"].size(), 1u);
  EXPECT_EQ(list.value["plugins"][0]["id"], "repo-stats");
  EXPECT_EQ(list.value["plugins"][0]["commands"][0], json({{"id", "summary"}, {"title", "Repository summary"}}));

  auto summary = host.invoke("plugins_invoke",
                             {{"id", "repo-stats"}, {"method", "summary"}, {"params", {{"repoPath", repo.str()}}}});
  ASSERT_TRUE(summary.ok) << summary.error;
  EXPECT_EQ(summary.value["result"], "1 commit on main by 1 author; 2 tracked files");

  auto todos = host.invoke("plugins_invoke",
                           {{"id", "repo-stats"}, {"method", "todos"}, {"params", {{"repoPath", repo.str()}}}});
  ASSERT_TRUE(todos.ok) << todos.error;
  EXPECT_EQ(todos.value["result"], "2 TODO/FIXME markers in 2 files");

  auto no_repo =
      host.invoke("plugins_invoke", {{"id", "repo-stats"}, {"method", "summary"}, {"params", json::object()}});
  ASSERT_FALSE(no_repo.ok);
  EXPECT_EQ(no_repo.error, "Open a repository first (repoPath is missing)");
}

// Fake `bun` programs: one that logs each start, for the checks that must
// start nothing, and ones that misbehave in ways a real plug-in cannot.
class WithFakeBun : public ::testing::Test {
 protected:
  // No bun exists in bin_ until a test calls fake_bun, and HOME and BUN_INSTALL lead to none. The
  // folder is named `p` to match the default manifest id. An empty main.ts is enough, because the
  // entry must exist but the shell scripts standing in for Bun never read it.
  WithFakeBun() {
    env_.set("PATH", bin_.path().string() + ":/usr/bin:/bin");
    env_.unset("BUN_INSTALL");
    env_.set("HOME", scratch_.path().string());
    folder_ = root_.path() / "p";
    fs::create_directories(folder_);
    write_text(folder_ / "main.ts", "");
    manifest(R"("permissions":["x"],"contributes":{"commands":[{"id":"run","title":"Run it"}]})");
  }

  // `main` is written into the JSON text as it stands (escapes included).
  void manifest(const std::string& tail, const std::string& main = "main.ts", const std::string& id = "p") {
    write_text(folder_ / "dravelo.plugin.json", R"({"id":")" + id + R"(","name":"P","version":"1","main":")" + main +
                                                    "\"" + (tail.empty() ? "" : "," + tail) + "}");
  }

  // The log line is written before the body runs, so a start is recorded even when the body fails
  // at once.
  void fake_bun(const std::string& body) {
    write_executable(bin_.path() / "bun",
                     "#!/bin/sh\necho started >> " + (scratch_.path() / "log").string() + "\n" + body);
  }

  // The log is never removed during a test, so this stays true after the first start; a check that
  // nothing started must come before any call meant to succeed.
  bool started() const { return fs::exists(scratch_.path() / "log"); }

  TempDir bin_, scratch_, root_;
  ScopedEnv env_;
  fs::path folder_;
};

TEST_F(WithFakeBun, ChecksBeforeStartingAnything) {
  fake_bun("exit 0\n");
  fs::create_directories(root_.path() / "other");
  write_text(root_.path() / "other" / "evil.ts", "");
  fs::create_directories(folder_ / "lib");
  fs::create_directories(scratch_.path() / "outside");
  write_text(scratch_.path() / "outside" / "main.ts", "");
  // This manifest is valid and its id matches the name of the link, so the link itself is the only
  // reason left to refuse the plug-in.
  write_text(scratch_.path() / "outside" / "dravelo.plugin.json",
             R"({"id":"linked","name":"L","version":"1","main":"main.ts","permissions":["x"],)"
             R"("contributes":{"commands":[{"id":"run","title":"Run it"}]}})");
  fs::create_directory_symlink(scratch_.path() / "outside", root_.path() / "linked");
  struct Case {
    std::string id, method, manifest_tail, main, error;
    std::string manifest_id = "p";
  };
  const std::string cmds = R"("contributes":{"commands":[{"id":"run","title":"Run it"}]})";
  const std::string runnable = R"("permissions":["x"],)" + cmds;
  // Each row is meant to fail at one check, with the parts checked earlier in order. "Run it" is
  // the title of the command and not its id, so it is refused, and " nope " appears trimmed in its
  // error.
  const std::vector<Case> cases = {
      {"", "run", "", "main.ts", "Invalid plugin id: ''"},
      {"..", "run", "", "main.ts", "Invalid plugin id: '..'"},
      {".", "run", "", "main.ts", "Invalid plugin id: '.'"},
      {"p/../p", "run", "", "main.ts", "Invalid plugin id: 'p/../p'"},
      {"a\\b", "run", "", "main.ts", "Invalid plugin id: 'a\\b'"},
      {"c:", "run", "", "main.ts", "Invalid plugin id: 'c:'"},
      {"missing", "run", "", "main.ts", "No such file or directory (os error 2)"},
      {"p", "run", cmds, "main.ts", "Plugin declares no permissions"},
      {"p", "run", R"("permissions":[],)" + cmds, "main.ts", "Plugin declares no permissions"},
      {"p", " \t\n", R"("permissions":["x"],)" + cmds, "main.ts", "Plugin method is empty"},
      {"p", "Run it", R"("permissions":["x"],)" + cmds, "main.ts", "Method 'Run it' is not contributed by plugin p"},
      {"p", " nope ", R"("permissions":["x"])", "main.ts", "Method 'nope' is not contributed by plugin p"},
      {"p", "run", R"("permissions":["x"],)" + cmds, "gone.ts",
       "Plugin entry not found: " + (root_.path() / "p" / "gone.ts").string()},
      {"p", "run", R"("permissions":["x"],)" + cmds, "../other/evil.ts",
       "Plugin entry must stay inside the plugin folder: ../other/evil.ts"},
      {"p", "run", R"("permissions":["x"],)" + cmds, (root_.path() / "other" / "evil.ts").string(),
       "Plugin entry must stay inside the plugin folder: " + (root_.path() / "other" / "evil.ts").string()},
      {"p", "run", R"("permissions":["x"],)" + cmds, "linked.ts",
       "Plugin entry must stay inside the plugin folder: linked.ts"},
      // Entries that are not one file of the folder.
      {"p", "run", runnable, "", "Plugin entry is empty"},
      {"p", "run", runnable, ".", "Plugin entry is not a file: " + (folder_ / ".").string()},
      {"p", "run", runnable, "lib", "Plugin entry is not a file: " + (folder_ / "lib").string()},
      {"p", "run", runnable, "main.ts\\u0000.png", "Plugin entry holds a NUL character: main.ts\\u0000.png"},
      // A plug-in is known by its folder's name, and its folder is no link.
      {"p", "run", runnable, "main.ts", "Plugin id 'p-other' does not match its folder name 'p'", "p-other"},
      {"linked", "run", runnable, "main.ts", "Plugin folder is a link: " + (root_.path() / "linked").string()},
  };
  // By its text, linked.ts lies inside the plug-in folder; only resolving the link shows that the
  // file is in `other`.
  fs::create_symlink(root_.path() / "other" / "evil.ts", folder_ / "linked.ts");
  for (const auto& c : cases) {
    manifest(c.manifest_tail, c.main, c.manifest_id);
    auto r = invoke_plugin(root_.path(), c.id, c.method, json::object());
    ASSERT_FALSE(r.ok()) << c.id << " " << c.method;
    EXPECT_EQ(r.error(), c.error);
  }
  // One check after the loop covers all rows, since a start in any of them would have left the log
  // behind.
  EXPECT_FALSE(started());

  // The counterpart to the refusals: with a good manifest the same fake does start, which proves
  // that the log would have shown an earlier start.
  manifest(R"("permissions":["x"],)" + cmds);
  auto ok = invoke_plugin(root_.path(), "p", "run", json::object());
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "Ran run");
  EXPECT_TRUE(started());
}

TEST_F(WithFakeBun, PluginThatExitsBeforeReadingItsRequest) {
  // The request is far larger than a pipe buffer, so the write fails.
  fake_bun("echo '{\"message\":\"quick\"}'\nexit 0\n");
  // The 1048576 bytes exceed the 64 KiB that a Linux pipe holds by default, so the write cannot
  // finish without a reader. The broken write is not an error of its own: the plug-in's output and
  // exit status decide the answer, "quick" here and the status text for exit 7 below.
  json params = {{"blob", std::string(1 << 20, 'x')}};
  auto r = invoke_plugin(root_.path(), "p", "run", params);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "quick");

  fake_bun("exit 7\n");
  r = invoke_plugin(root_.path(), "p", "run", params);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Plugin exited with status exit code: 7");
}

// A fake plug-in that leaves behind one process of each kind a plug-in can
// start (a background job in its group, an orphan whose parent has gone, a
// daemon in a session of its own) and writes their ids, its own first, to
// `pids` as one line.
std::string leaves_processes_behind(const fs::path& pids) {
  // Reading the input to its end comes first, so the request is taken whole. Each sleep gives up
  // the inherited streams; otherwise the command substitution would wait for the orphan to close
  // its output. The subshell in the substitution exits after printing the id, which leaves its
  // sleep without a parent. The script does not exit, so callers can append how the plug-in itself
  // ends.
  return "cat > /dev/null\n"
         "sleep 600 </dev/null >/dev/null 2>&1 &\njob=$!\n"
         "orphan=$( (sleep 600 </dev/null >/dev/null 2>&1 & echo $!) )\n"
         "setsid sleep 600 </dev/null >/dev/null 2>&1 &\ndaemon=$!\n"
         "echo $$ $job $orphan $daemon > " +
         pids.string() + "\n";
}

// The line is trimmed because echo ends it with a newline. A word that is not a number makes
// std::stoi throw, which fails the test.
std::vector<int> pids_in(const std::string& line) {
  std::vector<int> pids;
  for (const auto& word : split(trim(line), ' ')) pids.push_back(std::stoi(word));
  return pids;
}

// What the plug-in started and left running ends with the call, however
// the call ends.
TEST_F(WithFakeBun, WhatAPluginStartsEndsWithItsCall) {
  using std::chrono::milliseconds;
  struct Case {
    std::string tail;
    milliseconds timeout;
    std::string error;
  };
  // An empty error marks the row that succeeds. Only the row with 1500 ms is meant to reach its
  // time limit; the other limits are so long that a missed stop would show as the wrong text. The
  // floods write 2000000 bytes against a bound of 1048576.
  const std::vector<Case> cases = {
      {"echo '{\"message\":\"done\"}'\n", std::chrono::minutes(2), ""},
      {"echo failed >&2\nexit 5\n", std::chrono::minutes(2), "failed"},
      {"exec sleep 600\n", milliseconds(1500), "Plugin did not finish within 1500 ms and was stopped"},
      // Floods that stay alive, on either stream, are stopped at the bound.
      {"head -c 2000000 /dev/zero\nexec sleep 600\n", std::chrono::minutes(10), "Plugin output exceeded 1 MiB"},
      {"head -c 2000000 /dev/zero >&2\nexec sleep 600\n", std::chrono::minutes(10), "Plugin output exceeded 1 MiB"},
  };
  fs::path pid_file = scratch_.path() / "pids";
  for (const auto& c : cases) {
    fake_bun(leaves_processes_behind(pid_file) + c.tail);
    InvokeLimits limits;
    limits.timeout = c.timeout;
    limits.max_output = size_t(1) << 20;
    auto r = invoke_plugin(root_.path(), "p", "run", json::object(), limits);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, "done");
    } else {
      ASSERT_FALSE(r.ok()) << c.tail;
      EXPECT_EQ(r.error(), c.error);
    }
    // The script writes this file afresh in every round, so the four ids belong to the call that
    // has just returned: the plug-in, its job, the orphan and the daemon.
    std::vector<int> pids = pids_in(read_text(pid_file));
    ASSERT_EQ(pids.size(), 4u);
    for (int pid : pids) EXPECT_TRUE(testing::process_ends(pid)) << pid << " left running after: " << c.tail;
  }
}

// Killed outright, the program cannot end anything itself: what a plug-in
// started still ends with it.
TEST_F(WithFakeBun, WhatAPluginStartsEndsWhenTheProgramIsKilled) {
  // Opening a named pipe for reading waits for a writer, so read_text returns only once the fake
  // plug-in has started its processes and written their ids. A plain file could be read too early.
  fs::path fifo = scratch_.path() / "pids";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fake_bun(leaves_processes_behind(fifo) + "exec sleep 600\n");
  pid_t app = ::fork();
  ASSERT_GE(app, 0);
  // The forked copy stands for the program. It leaves through _exit, so it never runs the rest of
  // the test or the cleanup of the fixture it shares with its parent.
  if (app == 0) {
    (void)invoke_plugin(root_.path(), "p", "run", json::object());
    ::_exit(0);
  }
  std::vector<int> pids = pids_in(read_text(fifo));
  ASSERT_EQ(pids.size(), 4u);
  // Signal 0 delivers nothing and only tests that the process exists. Without this check,
  // processes that had never started would pass as ended below.
  for (int pid : pids) ASSERT_EQ(::kill(pid, 0), 0) << pid << " did not start";
  ASSERT_EQ(::kill(app, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  for (int pid : pids) EXPECT_TRUE(testing::process_ends(pid)) << pid << " outlived the program";
}

TEST_F(WithFakeBun, InvalidUtf8IsReplaced) {
  // The doubled backslash leaves \377 for the shell's printf, which writes the byte FF. That byte
  // becomes U+FFFD, EF BF BD in UTF-8, and the space before it and the newline at the end are
  // trimmed.
  fake_bun("cat > /dev/null\nprintf ' \\377ok\\n'\n");
  auto r = invoke_plugin(root_.path(), "p", "run", json::object());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "\xEF\xBF\xBDok");

  fake_bun("cat > /dev/null\nprintf 'bad \\377\\n' >&2\nexit 1\n");
  r = invoke_plugin(root_.path(), "p", "run", json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "bad \xEF\xBF\xBD");
}

TEST_F(WithFakeBun, BunIsFoundOutsidePathOrReportedMissing) {
  // Missing: the error names the program and every place searched.
  env_.set("PATH", bin_.path().string() + ":relative/bin::/usr/bin:/bin");
  // fake_bun has not been called yet, so bin_ is empty. The relative and the empty PATH entries
  // are missing from the places reported: they are skipped, not taken as relative to the current
  // folder.
  auto missing = invoke_plugin(root_.path(), "p", "run", json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to spawn plugin: bun not found; looked in PATH (" + bin_.path().string() +
                                 ":/usr/bin:/bin), " + (scratch_.path() / ".bun" / "bin").string());
  env_.set("BUN_INSTALL", (scratch_.path() / "custom").string());
  env_.set("PATH", "");
  EXPECT_EQ(invoke_plugin(root_.path(), "p", "run", json::object()).error(),
            "Failed to spawn plugin: bun not found; looked in PATH (empty), " +
                (scratch_.path() / "custom" / "bin").string() + ", " + (scratch_.path() / ".bun" / "bin").string());
  env_.set("PATH", bin_.path().string() + ":/usr/bin:/bin");
  env_.unset("BUN_INSTALL");

  // Found but not startable: the error names the program found.
  fs::create_directories(scratch_.path() / ".bun" / "bin");
  // The file exists and is executable, but its interpreter does not exist, so the system answers
  // "No such file or directory" for the start. Naming the program in the error tells this apart
  // from a bun that was not found.
  write_text(scratch_.path() / ".bun" / "bin" / "bun", "#!/nonexistent/interpreter\n");
  ::chmod((scratch_.path() / ".bun" / "bin" / "bun").c_str(), 0755);
  EXPECT_EQ(invoke_plugin(root_.path(), "p", "run", json::object()).error(),
            "Failed to spawn plugin: " + (scratch_.path() / ".bun" / "bin" / "bun").string() +
                ": No such file or directory (os error 2)");

  // The per-user installer's folder.
  fs::create_directories(scratch_.path() / ".bun" / "bin");
  write_executable(scratch_.path() / ".bun" / "bin" / "bun", "#!/bin/sh\necho home\n");
  EXPECT_EQ(*invoke_plugin(root_.path(), "p", "run", json::object()), "home");

  // $BUN_INSTALL comes before it.
  fs::create_directories(scratch_.path() / "custom" / "bin");
  // The copy under HOME stays in place, so the answer "custom" shows precedence and not merely
  // that this folder is searched.
  write_executable(scratch_.path() / "custom" / "bin" / "bun", "#!/bin/sh\necho custom\n");
  env_.set("BUN_INSTALL", (scratch_.path() / "custom").string());
  EXPECT_EQ(*invoke_plugin(root_.path(), "p", "run", json::object()), "custom");

  // PATH comes first.
  fake_bun("echo path\n");
  // All three places now hold a bun, each printing its own word, so the answer tells which one was
  // started.
  EXPECT_EQ(*invoke_plugin(root_.path(), "p", "run", json::object()), "path");
}

TEST(PluginExitStatus, Texts) {
  platform::ProcessOutput out;
  out.exit_code = 3;
  EXPECT_EQ(exit_status_text(out), "exit code: 3");
  // As an int this value is negative, -1073741819, yet the text shows it as eight hexadecimal
  // digits, while the small code 3 above stays decimal.
  out.exit_code = static_cast<int>(0xC0000005u);
  EXPECT_EQ(exit_status_text(out), "exit code: 0xc0000005");
  // With a signal set, the text names the signal and leaves out the exit code of -1.
  out.exit_code = -1;
  out.term_signal = 15;
  EXPECT_EQ(exit_status_text(out), "signal: 15 (SIGTERM)");
}

}  // namespace
}  // namespace dravelo::plugins
