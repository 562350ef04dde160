// One running instance per user, with real processes: the first start holds
// the lock and takes hand-overs; later starts hand over and end; a killed
// first start leaves a socket the next one recovers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "app/startup.hpp"
#include "fakes.hpp"
#include "lib/pending_actions.hpp"
#include "lib/single_instance.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A forked first start: holds the lock and writes one line per event it
// emits for each hand-over into `log`, then waits to be killed.
pid_t start_primary(const fs::path& folder, const fs::path& log) {
  // The pipe holds the parent back until the child has the lock and listens. Without it a start
  // made by the test could win the race and become the first one itself.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    auto outcome = InstanceLock::acquire(folder, HandOff{{"first"}, "/"});
    // Exiting closes the child's end of the pipe, so the parent reads end of file and returns -1.
    // _exit also skips the exit handlers inherited from the test process.
    if (!outcome.ok() || !outcome.value().primary) ::_exit(3);
    auto app = std::make_shared<testing::FakeWindowApp>();
    auto state = build_app_state(folder / "data");
    outcome.value().primary->listen([app, &state, log](HandOff h) {
      // event_lines gives the whole history, so only the lines from this index on belong to the
      // current hand-over.
      size_t before = app->events().size();
      on_second_instance(*app, state.get(), h.args, h.cwd);
      std::ofstream out(log, std::ios::app);
      auto lines = app->event_lines();
      for (size_t i = before; i < lines.size(); ++i) out << lines[i] << "\n";
      // Written after the events, so a reader who finds it also finds the lines before it.
      out << "done\n";
    });
    // Sent once listen has returned, so the parent goes on only when hand-overs can be taken.
    char one = '1';
    (void)!::write(ready[1], &one, 1);
    while (true) ::pause();
  }
  ::close(ready[1]);
  char c;
  // Ends with one byte when the child is ready or with zero when it has exited. The second works
  // only because the parent has already closed its own copy of the write end.
  ssize_t n = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  if (n != 1) return -1;
  return pid;
}

// A log that does not exist yet reads as empty, so polling can begin before the first hand-over
// creates it.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the log holds `count` hand-overs (each ends with "done").
std::string wait_for_handoffs(const fs::path& log, int count) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = read_all(log);
    int seen = 0;
    for (size_t p = text.find("done\n"); p != std::string::npos; p = text.find("done\n", p + 1)) ++seen;
    if (seen >= count) return text;
    ::poll(nullptr, 0, 10);
  }
  // After the time limit the partial log is returned, so the failed comparison shows what did
  // arrive.
  return read_all(log);
}

// Waiting for the child matters as much as the signal: until it is gone it may still hold the
// lock, and the next acquire would find it taken.
void stop(pid_t pid, int sig = SIGTERM) {
  ::kill(pid, sig);
  int status;
  ::waitpid(pid, &status, 0);
}

TEST(SingleInstance, ASecondStartHandsOverAndTheFirstSendsTheActionsInOrder) {
  testing::TempDir tmp;
  fs::path log = tmp / "events.log";
  pid_t first = start_primary(tmp.path(), log);
  ASSERT_GT(first, 0);

  // One start carries both a flag and a link. The log must show the cli action first, then the url
  // action, under a single "done".
  auto second =
      InstanceLock::acquire(tmp.path(), HandOff{{"prog", "--clone=A", "dravelo://oauth?code=1&state=2"}, "/w"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second.value().handed_over);
  EXPECT_FALSE(second.value().primary);

  // The space inside the argument must not split it: the log shows the path as /r b.
  auto third = InstanceLock::acquire(tmp.path(), HandOff{{"prog", "--open-local", "/r b"}, "/w"});
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third.value().handed_over);

  // The log is written by the other process, perhaps after acquire has returned here, so it is
  // polled and not read just once.
  EXPECT_EQ(wait_for_handoffs(log, 2),
            "cli-action {\"type\":\"clone\",\"url\":\"A\"}\n"
            "url-action {\"type\":\"oauth\",\"code\":\"1\",\"state\":\"2\"}\n"
            "done\n"
            "cli-action {\"type\":\"openLocalRepo\",\"path\":\"/r b\"}\n"
            "done\n");
  stop(first);
}

TEST(SingleInstance, AKilledFirstStartLeavesASocketTheNextStartRecovers) {
  testing::TempDir tmp;
  pid_t first = start_primary(tmp.path(), tmp / "events.log");
  ASSERT_GT(first, 0);
  // SIGKILL cannot be caught, so the child has no chance to remove its socket, while its lock ends
  // with the process.
  stop(first, SIGKILL);
  ASSERT_TRUE(fs::exists(tmp / "instance.sock"));  // stale: nobody listens

  auto next = InstanceLock::acquire(tmp.path(), HandOff{{"prog"}, "/"});
  ASSERT_TRUE(next.ok()) << next.error();
  // The leftover socket must not pass for a running instance: this start becomes the first one.
  ASSERT_TRUE(next.value().primary);
  EXPECT_FALSE(next.value().handed_over);

  // And it takes hand-overs on the recovered socket.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;
  // The callback has to run on another thread, because the acquire below blocks this one until the
  // hand-over is taken. Hence the mutex around the received arguments.
  next.value().primary->listen([&](HandOff h) {
    std::lock_guard<std::mutex> lock(mu);
    got = h.args;
    cv.notify_all();
  });
  auto later = InstanceLock::acquire(tmp.path(), HandOff{{"prog", "--clone=Z"}, "/"});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(later.value().handed_over);
  std::unique_lock<std::mutex> lock(mu);
  // The condition is tested before sleeping, so a hand-over that arrived earlier is not missed.
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !got.empty(); }));
  EXPECT_EQ(got, (std::vector<std::string>{"prog", "--clone=Z"}));
}

TEST(SingleInstance, AFirstStartThatNeverAnswersIsReportedNotWaitedOnForever) {
  testing::TempDir tmp;
  // Hold the lock in this process with a socket that accepts but never answers.
  int lock_fd = ::open((tmp / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A flock lock belongs to the opened file, not to the process, so acquire is refused when it
  // opens the same file again here.
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (tmp / "instance.sock").string();
  // Copies the terminating zero too. The path has to fit into the fixed-size sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // From here the kernel completes connections into the backlog without any accept call, so a
  // client connects and then waits for an answer that never comes.
  ASSERT_EQ(::listen(fd, 4), 0);

  // The last argument limits the wait for an answer; the other tests leave it at its default.
  auto r = InstanceLock::acquire(tmp.path(), HandOff{{"prog"}, "/"}, 200ms);
  ASSERT_FALSE(r.ok());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(r.error().rfind("The running instance did not take over", 0), 0u) << r.error();
  ::close(fd);
  ::close(lock_fd);
}

TEST(SingleInstance, HandOffLinesRoundTripAndRejectJunk) {
  HandOff h{{"prog", "a\"b", "é", "line\nbreak"}, "/c w d"};
  std::string line = encode_handoff(h);
  ASSERT_EQ(line.back(), '\n');
  // The final newline only ends the message, so it is taken off before decoding.
  auto back = decode_handoff(line.substr(0, line.size() - 1));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().args, h.args);
  EXPECT_EQ(back.value().cwd, h.cwd);
  // In turn: empty input, a wrong top-level type, args that is no array, an array with a number in
  // it, and text that is not JSON.
  for (const char* junk : {"", "[]", "{\"args\":\"x\"}", "{\"args\":[1]}", "not json"})
    EXPECT_FALSE(decode_handoff(junk).ok()) << junk;
}

TEST(SingleInstance, TheFolderIsTheUsersRuntimeFolder) {
  testing::TempDir tmp;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer, which afterwards serves only to tell whether
  // the variable was set.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  auto folder = instance_folder("com.example.test");
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  // The variable is already restored here, since a failed ASSERT leaves the test at once and later
  // tests would inherit the changed value.
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), tmp / "com.example.test");
  // Exactly 0700: the owner has full access, group and others none.
  EXPECT_EQ(fs::status(folder.value()).permissions() & fs::perms::all, fs::perms::owner_all);
}

#ifdef DRAVELO_WITH_DESKTOP_SHELL
// The real program as the second start: no display is needed to hand over.
TEST(SingleInstance, TheProgramItselfHandsOverAndExitsZero) {
  testing::TempDir tmp;
  fs::path runtime = tmp / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // Has to be the folder the program derives from XDG_RUNTIME_DIR, or it would not find the
  // running instance.
  fs::path folder = runtime / "com.dravelo.desktop";
  fs::create_directories(folder);
  fs::path log = tmp / "events.log";
  pid_t first = start_primary(folder, log);
  ASSERT_GT(first, 0);

  platform::ProcessSpec spec;
  spec.program = std::string(DRAVELO_BUILD_DIR) + "/dravelo-desktop";
  spec.args = {"dravelo://openLocalRepo/srv/repo?branch=main"};
  spec.env_set = {{"XDG_RUNTIME_DIR", runtime.string()}};
  // With no display to open a window on, exit code 0 shows that the hand-over comes before
  // anything that needs one.
  spec.env_remove = {"DISPLAY", "WAYLAND_DISPLAY"};
  spec.timeout = 30s;
  auto out = platform::run_process(spec);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value().exit_code, 0) << out.value().err;
  EXPECT_EQ(wait_for_handoffs(log, 1),
            "url-action {\"type\":\"openLocalRepo\",\"path\":\"/srv/repo\",\"branch\":\"main\"}\ndone\n");
  stop(first);
}
#endif

}  // namespace
}  // namespace dravelo
