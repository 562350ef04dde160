// The CI run watch: lines streamed as events, exactly one done event per
// watch, stop and replacement.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "commands/developer/dev_commands.hpp"
#include "dev_fixture.hpp"
#include "support/child_program.hpp"

extern char** environ;

namespace dravelo::testing {
namespace {

using namespace std::chrono_literals;

class RunWatch : public DevTest {
 protected:
  void SetUp() override {
    DevTest::SetUp();
    host.app().on_event([this](const RecordingApp::Event& e) {
      std::lock_guard<std::mutex> lock(mu_);
      cv_.notify_all();
      (void)e;
    });
  }
  void TearDown() override {
    host.invoke("dev_gh_run_watch_stop");
    EXPECT_TRUE(dev::wait_run_watch_threads_idle(20s));
    host.app().on_event(nullptr);
  }
  std::vector<std::string> outputs() {
    std::vector<std::string> out;
    for (const auto& e : host.app().events())
      if (e.name == "dev:gh-run-output") out.push_back(json::parse(e.payload)["data"].get<std::string>());
    return out;
  }
  std::vector<int> dones() {
    std::vector<int> out;
    for (const auto& e : host.app().events())
      if (e.name == "dev:gh-run-done") out.push_back(json::parse(e.payload)["exitCode"].get<int>());
    return out;
  }
  // Waits until the recorded events satisfy `pred`.
  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      lock.unlock();
      bool ok = pred();
      lock.lock();
      return ok;
    });
  }
  std::mutex mu_;
  std::condition_variable cv_;
};

TEST_F(RunWatch, StreamsLinesAndEndsWithOneDoneEvent) {
  // CR LF, a line split across writes, invalid UTF-8, both streams, a last
  // line without a line feed, then exit 3.
  fake_gh(
      "printf 'args:%s|' \"$@\"; printf '\\n'; printf 'one\\r\\ntw'; sleep 0.1; printf 'o\\n';"
      " printf 'bad\\377\\n' ; printf 'err line\\n' >&2; printf 'last'; (exit 3)");
  std::string repo = fs::canonical(tmp.path()).string();
  Answer a = host.invoke("dev_gh_run_watch", {{"runId", "99"}, {"repo", "o/r"}, {"path", repo}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(), R"({"started":true})");
  ASSERT_TRUE(wait_for([&] { return dones().size() == 1 && outputs().size() == 5; }))
      << "outputs " << outputs().size() << " dones " << dones().size();
  ASSERT_TRUE(dev::wait_run_watch_threads_idle(20s));
  EXPECT_EQ(dones(), std::vector<int>{3});
  std::vector<std::string> stdout_lines;
  for (const auto& line : outputs())
    if (line != "err line\n") stdout_lines.push_back(line);
  EXPECT_EQ(stdout_lines, (std::vector<std::string>{"args:run|args:watch|args:99|args:--repo|args:o/r|\n", "one\n",
                                                    "two\n", "last\n"}));
  EXPECT_EQ(outputs().size(), 5u);
  env.fakes.take_calls();
}

TEST_F(RunWatch, ArgumentsWithoutRunIdOrRepoAndExitZero) {
  fake_gh("printf '%s\\n' \"$#\" \"$@\"");
  ASSERT_TRUE(host.invoke("dev_gh_run_watch").ok);
  ASSERT_TRUE(wait_for([&] { return dones().size() == 1; }));
  ASSERT_TRUE(dev::wait_run_watch_threads_idle(20s));
  EXPECT_EQ(outputs(), (std::vector<std::string>{"2\n", "run\n", "watch\n"}));
  EXPECT_EQ(dones(), std::vector<int>{0});
  env.fakes.take_calls();
}

TEST_F(RunWatch, StopEndsTheChildAndReportsMinusOneOnce) {
  fake_gh("printf 'started\\n'; exec sleep 60");
  ASSERT_TRUE(host.invoke("dev_gh_run_watch", {{"runId", "1"}}).ok);
  ASSERT_TRUE(wait_for([&] { return outputs().size() == 1; }));
  EXPECT_TRUE(host.invoke("dev_gh_run_watch_stop").value.is_null());
  ASSERT_TRUE(wait_for([&] { return dones().size() == 1; }));
  ASSERT_TRUE(dev::wait_run_watch_threads_idle(20s));
  EXPECT_EQ(dones(), std::vector<int>{-1});
  EXPECT_EQ(host.state().run_watch.child, nullptr);
  // Stopping again: nothing runs, nothing is sent.
  EXPECT_TRUE(host.invoke("dev_gh_run_watch_stop").ok);
  EXPECT_EQ(dones().size(), 1u);
}

TEST_F(RunWatch, ReplacingAWatchNeverEndsTheNewOne) {
  fake_gh("printf 'first\\n'; exec sleep 60");
  ASSERT_TRUE(host.invoke("dev_gh_run_watch", {{"runId", "1"}}).ok);
  ASSERT_TRUE(wait_for([&] { return outputs().size() == 1; }));

  // The second watch keeps running until the test lets it end.
  fs::path gate = tmp.path() / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  fake_gh("printf 'second\\n'; read line < " + shell_quote(gate.string()) + "; printf 'bye\\n'; (exit 4)");
  ASSERT_TRUE(host.invoke("dev_gh_run_watch", {{"runId", "2"}}).ok);
  ASSERT_TRUE(wait_for([&] { return outputs().size() == 2; }));
  // The first watch has ended by now (killed before the second started);
  // nothing was reported for it.
  EXPECT_TRUE(dones().empty());

  int fd = ::open(gate.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "go\n", 3), 3);
  ::close(fd);
  ASSERT_TRUE(wait_for([&] { return dones().size() == 1; }));
  ASSERT_TRUE(dev::wait_run_watch_threads_idle(20s));
  EXPECT_EQ(dones(), std::vector<int>{4});
  EXPECT_EQ(outputs(), (std::vector<std::string>{"first\n", "second\n", "bye\n"}));
  env.fakes.take_calls();
}

TEST_F(RunWatch, StartFailureSendsNothing) {
  Answer a = host.invoke("dev_gh_run_watch", {{"path", (tmp.path() / "missing").string()}});
  EXPECT_EQ(a.error, "Failed to start gh run watch: No such file or directory (os error 2)");
  EXPECT_TRUE(dev::wait_run_watch_threads_idle(20s));
  EXPECT_TRUE(host.app().events().empty());
  EXPECT_EQ(host.invoke("dev_gh_run_watch", {{"path", "a/../b"}}).error, "Path must not contain .. segments");
}

// dravelo-invoke answers as soon as the watch has started and then ends,
// taking its receiver of events with it while the watch's threads may still
// be sending lines. They must be ended first: without a session bus (where
// the end comes quickest) one run in ten or more used to die by SIGSEGV.
TEST(RunWatchEnd, AProgramEndingWhileItsWatchRunsEndsCleanly) {
  TempDir dir;
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  write_text(bin / "gh", "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8; do echo \"line $i\"; echo \"err $i\" >&2; done\n");
  ASSERT_EQ(::chmod((bin / "gh").c_str(), 0755), 0);
  const fs::path invoke = fs::path(DRAVELO_BUILD_DIR) / "dravelo-invoke";

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || entry.rfind("PATH=", 0) == 0) continue;
    env_text.push_back(entry);
  }
  const char* path = std::getenv("PATH");
  env_text.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  // A bus that is not there fails at once (no bus address at all may start one).
  env_text.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string());

  for (int run = 0; run < 100; ++run) {
    pid_t pid =
        start_program({invoke.string(), "--data-dir", (dir / "data").string(), "dev_gh_run_watch"}, {}, &env_text);
    ASSERT_GT(pid, 0);
    int status = wait_program(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

}  // namespace
}  // namespace dravelo::testing
