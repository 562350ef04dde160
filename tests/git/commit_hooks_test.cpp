// A commit's hooks, and Git in a terminal meanwhile, stage through the
// repository's own index as with a commit typed in a terminal; a commit ended
// half-way (the program stopped or killed during a hook) leaves no lock and
// no index that stages the reverse of what was committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include "git_test_util.hpp"
#include "support/child_program.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using testing::TempDir;

void make_script(const fs::path& path, const std::string& body) {
  testing::write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Waits for `path` to exist, for as long as a loaded machine may need.
bool appears(const fs::path& path) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A pre-commit hook that says it started (the file "started" in `signals`),
// runs `body`, then waits for the file "release" there before it ends with
// `exit_code`. The wait has its own end, should a test fail before releasing.
void waiting_hook(const GitRepo& repo, const fs::path& signals, const std::string& body, int exit_code = 0) {
  const std::string dir = signals.string();
  make_script(repo.path() / ".git" / "hooks" / "pre-commit",
              body + "touch '" + dir + "/started'\n" + "i=0\nwhile [ ! -f '" + dir +
                  "/release' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\nexit " + std::to_string(exit_code) +
                  "\n");
}

// What a formatter that cleans Git's variables does: it stages through the
// repository's own index.
const char* kStagingHook = "unset GIT_INDEX_FILE GIT_DIR\necho formatted > hooked.txt\ngit add hooked.txt\n";

std::string staged_names(const GitRepo& repo) { return repo.git({"diff", "--cached", "--name-only"}); }

// The files a commit of the program keeps in the repository folder.
std::vector<std::string> program_files(const GitRepo& repo) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(repo.path() / ".git")) {
    std::string name = entry.path().filename().string();
    if (starts_with(name, "dravelo") || name == "index.lock") names.push_back(name);
  }
  return names;
}

// Every command that commits, as the page sends it, on a repository whose
// last commit touched "a.txt".
struct CommitKind {
  const char* command;
  json args;  // besides "path" (and "sha" for a fixup)
};

const CommitKind kCommitKinds[] = {
    {"git_commit", {{"message", "all"}}},
    {"git_commit_amend", {{"message", "amended"}}},
    {"git_commit_fixup", json::object()},
};

json args_for(const CommitKind& kind, const GitRepo& repo, const std::string& base) {
  json args = kind.args;
  args["path"] = repo.str();
  if (std::string(kind.command) == "git_commit_fixup") args["sha"] = base;
  return args;
}

TEST(CommitHooks, AHookAndTheTerminalStageThroughTheIndexWhileTheHookRuns) {
  for (const auto& kind : kCommitKinds) {
    SCOPED_TRACE(kind.command);
    GitRepo repo;
    repo.write("a.txt", "1\n");
    std::string base = repo.commit_all("base");
    std::string parent_before = trim(repo.git({"rev-parse", "HEAD^@"}));
    repo.write("a.txt", "2\n");
    // Amend and fixup commit what is staged; a commit stages everything.
    if (std::string(kind.command) != "git_commit") repo.git({"add", "a.txt"});
    TempDir signals;
    waiting_hook(repo, signals.path(), kStagingHook);
    Host host;
    auto done = std::async(std::launch::async, [&] { return host.invoke(kind.command, args_for(kind, repo, base)); });
    ASSERT_TRUE(appears(signals / "started"));
    // Typed in the terminal while the hook runs.
    repo.write("outside.txt", "typed\n");
    EXPECT_EQ(testing::git_status_code(repo.path(), {"add", "outside.txt"}), 0);
    testing::write_text(signals / "release", "");
    auto answer = done.get();
    ASSERT_TRUE(answer.ok) << answer.error;

    // Git reads the index again after the hook: both are committed.
    EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nhooked.txt\noutside.txt\n");
    std::string parents = trim(repo.git({"rev-parse", "HEAD^@"}));
    EXPECT_EQ(parents, std::string(kind.command) == "git_commit_amend" ? parent_before : base);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    EXPECT_EQ(program_files(repo), std::vector<std::string>());
  }
}

TEST(CommitHooks, AFailedCommitTakesBackItsOwnStagingAndKeepsWhatOthersStaged) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.write("b.txt", "1\n");
  std::string base = repo.commit_all("base");
  repo.write("a.txt", "2\n");
  repo.write("b.txt", "2\n");
  repo.write("new.txt", "new\n");
  TempDir signals;
  // The hook stages a file, restages b.txt with its own text, and fails.
  waiting_hook(repo, signals.path(),
               std::string(kStagingHook) + "echo hooked-b > b.txt\ngit add b.txt\necho 'lint failed' >&2\n", 1);
  const std::string status_before = repo.git({"status", "--porcelain"});
  Host host;
  auto done = std::async(std::launch::async, [&] {
    return host.invoke("git_commit", {{"path", repo.str()}, {"message", "m"}});
  });
  ASSERT_TRUE(appears(signals / "started"));
  repo.write("outside.txt", "typed\n");
  EXPECT_EQ(testing::git_status_code(repo.path(), {"add", "outside.txt"}), 0);
  testing::write_text(signals / "release", "");
  auto answer = done.get();
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(answer.error.find("lint failed"), std::string::npos) << answer.error;

  EXPECT_EQ(testing::head_commit(repo.path()), base);
  // What the commit staged (a.txt, new.txt) is taken back; what the hook and
  // the terminal staged stays, as after a failed commit typed in a terminal.
  EXPECT_EQ(staged_names(repo), "b.txt\nhooked.txt\noutside.txt\n");
  EXPECT_EQ(repo.git({"show", ":b.txt"}), "hooked-b\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\nM  b.txt\nA  hooked.txt\nA  outside.txt\n?? new.txt\n");
  EXPECT_NE(status_before, repo.git({"status", "--porcelain"}));
  EXPECT_EQ(program_files(repo), std::vector<std::string>());
}

// dravelo-invoke running one command: the program's own code in a child
// that a test can stop or kill.
pid_t start_invoke(const fs::path& data, const std::string& command, const json& args, const fs::path& errors) {
  return testing::start_program(
      {(fs::path(DRAVELO_BUILD_DIR) / "dravelo-invoke").string(), "--data-dir", data.string(), command, args.dump()},
      errors);
}

// Asks for the status until the leftover of a killed commit is gone (the
// command that finds it repairs it once its Git has ended).
bool repaired(Host& host, const GitRepo& repo) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::exists(repo.path() / ".git" / "dravelo-commit")) {
    if (std::chrono::steady_clock::now() > until) return false;
    invoke_ok(host, "git_status", {{"path", repo.str()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(CommitHooks, AKilledCommitIsFinishedByTheNextCommand) {
  struct Case {
    const char* name;
    int hook_exit;  // how the hook the killed program started ends
    bool lands;
  };
  const Case cases[] = {{"the commit lands", 0, true}, {"the hook fails", 1, false}};
  for (const auto& kind : kCommitKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.command) + ", " + c.name);
      GitRepo repo;
      repo.write("a.txt", "1\n");
      std::string base = repo.commit_all("base");
      repo.write("a.txt", "2\n");
      repo.write("new.txt", "new\n");
      if (std::string(kind.command) != "git_commit") repo.git({"add", "a.txt", "new.txt"});
      const std::string status_before = repo.git({"status", "--porcelain"});
      const std::string staged_before = repo.git({"ls-files", "--stage"});
      TempDir signals;
      waiting_hook(repo, signals.path(), "", c.hook_exit);
      TempDir data;
      pid_t child = start_invoke(data.path(), kind.command, args_for(kind, repo, base), signals / "stderr.txt");
      ASSERT_GT(child, 0);
      ASSERT_TRUE(appears(signals / "started"));
      ::kill(child, SIGKILL);
      testing::wait_program(child);

      // Its Git still runs the hook: nothing is touched meanwhile, and the
      // index is not locked.
      Host host;
      invoke_ok(host, "git_status", {{"path", repo.str()}});
      EXPECT_TRUE(fs::exists(repo.path() / ".git" / "dravelo-commit"));
      EXPECT_FALSE(fs::exists(repo.path() / ".git" / "index.lock"));
      EXPECT_EQ(staged_names(repo), "a.txt\nnew.txt\n");

      testing::write_text(signals / "release", "");
      ASSERT_TRUE(repaired(host, repo));
      EXPECT_EQ(program_files(repo), std::vector<std::string>());
      if (c.lands) {
        EXPECT_NE(testing::head_commit(repo.path()), base);
        EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
      } else {
        EXPECT_EQ(testing::head_commit(repo.path()), base);
        EXPECT_EQ(repo.git({"status", "--porcelain"}), status_before);
        EXPECT_EQ(repo.git({"ls-files", "--stage"}), staged_before);
      }
    }
  }
}

// Waits for `text` to appear in the file at `path`.
bool file_says(const fs::path& path, const std::string& text) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path) || testing::read_text(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(CommitHooks, ToldToEndDuringAHookTheProgramWaitsForTheCommit) {
  const std::pair<const char*, int> hook_ends[] = {{"the commit lands", 0}, {"the hook fails", 1}};
  for (const auto& [name, hook_exit] : hook_ends) {
    SCOPED_TRACE(name);
    GitRepo repo;
    repo.write("a.txt", "1\n");
    std::string base = repo.commit_all("base");
    repo.write("a.txt", "2\n");
    repo.write("new.txt", "new\n");
    const std::string status_before = repo.git({"status", "--porcelain"});
    const std::string staged_before = repo.git({"ls-files", "--stage"});
    TempDir signals;
    waiting_hook(repo, signals.path(), "", hook_exit);
    TempDir data;
    const fs::path errors = signals / "stderr.txt";
    pid_t child = start_invoke(data.path(), "git_commit", {{"path", repo.str()}, {"message", "m"}}, errors);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(appears(signals / "started"));
    ::kill(child, SIGTERM);
    ASSERT_TRUE(file_says(errors, "Waiting for the commit in " + repo.str() + " to finish before closing"))
        << testing::read_text(errors);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    testing::write_text(signals / "release", "");
    status = testing::wait_program(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;

    EXPECT_EQ(program_files(repo), std::vector<std::string>());
    if (hook_exit == 0) {
      EXPECT_EQ(trim(repo.git({"rev-parse", "HEAD^"})), base);
      EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    } else {
      EXPECT_EQ(testing::head_commit(repo.path()), base);
      EXPECT_EQ(repo.git({"status", "--porcelain"}), status_before);
      EXPECT_EQ(repo.git({"ls-files", "--stage"}), staged_before);
    }
  }
}

TEST(CommitHooks, ACommitKilledWhileStagingLeavesTheIndexAsItWas) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.write("big.dat", "1\n");
  std::string base = repo.commit_all("base");
  repo.write("a.txt", "2\n");
  repo.write("big.dat", "2\n");
  TempDir signals;
  const std::string dir = signals.path().string();
  // A clean filter (a large-file store does this) that works slowly the
  // first time, while the commit stages.
  make_script(signals / "clean", "if [ ! -f '" + dir + "/started' ]; then\ntouch '" + dir +
                                     "/started'\ni=0\nwhile [ ! -f '" + dir +
                                     "/release' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\nfi\ncat\n");
  repo.write(".gitattributes", "*.dat filter=slow\n");
  repo.git({"add", ".gitattributes"});
  repo.git({"commit", "-q", "-m", "attributes"});
  base = testing::head_commit(repo.path());
  repo.git({"config", "filter.slow.clean", (signals / "clean").string()});
  const std::string before = testing::read_text(repo.path() / ".git" / "index");
  TempDir data;
  pid_t child =
      start_invoke(data.path(), "git_commit", {{"path", repo.str()}, {"message", "m"}}, signals / "stderr.txt");
  ASSERT_GT(child, 0);
  ASSERT_TRUE(appears(signals / "started"));
  ::kill(child, SIGKILL);
  testing::wait_program(child);

  Host host;
  invoke_ok(host, "git_status", {{"path", repo.str()}});
  // The staging still runs: its lock stays until it ends.
  EXPECT_TRUE(fs::exists(repo.path() / ".git" / "index.lock"));
  testing::write_text(signals / "release", "");
  ASSERT_TRUE(repaired(host, repo));
  EXPECT_EQ(program_files(repo), std::vector<std::string>());
  EXPECT_EQ(testing::head_commit(repo.path()), base);
  EXPECT_EQ(testing::read_text(repo.path() / ".git" / "index"), before);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n M big.dat\n");
}

}  // namespace
}  // namespace dravelo
