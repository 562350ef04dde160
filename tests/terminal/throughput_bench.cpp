// Terminal throughput, run only by bench/terminal.sh (disabled as a test):
// a shell streams 30 MB through a session into the event sink, measured
// against reading the same stream from a bare pseudo terminal. The bytes come
// from a file through `cat`, so the source is never the bottleneck, and the two
// sides take turns so that a busy machine weighs on both alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/pty.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBytes = 30u << 20;
constexpr int kRounds = 3;
// Goal: the host path takes at most twice as long as the bare terminal.
constexpr double kGoalRatio = 2.0;
const std::string kEnd = "END\r\n";

// Writes kBytes of text in lines of 100 characters to `path`.
void write_source(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string line = std::string(99, 'x') + "\n";
  for (size_t n = 0; n + line.size() <= kBytes; n += line.size()) out << line;
}

// Prints the file, then an end marker written in octal so that the echoed
// command line does not contain it.
std::string command_for(const std::filesystem::path& source) {
  return "stty -echo; cat '" + source.string() + "'; printf '\\105\\116\\104\\n'\n";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct StreamRun {
  double seconds = 0;
  size_t bytes = 0;
  size_t events = 0;
};

// Through the router: every chunk becomes a "terminal-output" event.
StreamRun host_run(const std::filesystem::path& cwd, const std::string& command) {
  StreamRun run;
  testing::Host host;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string tail;
  host.app().on_event([&](const RecordingApp::Event& e) {
    if (e.name != "terminal-output") return;
    json payload = json::parse(e.payload);
    const std::string& data = payload["data"].get_ref<const std::string&>();
    std::lock_guard<std::mutex> lock(mu);
    ++run.events;
    run.bytes += data.size();
    tail = (tail + data).substr(tail.size() + data.size() > 16 ? tail.size() + data.size() - 16 : 0);
    if (tail.find(kEnd) != std::string::npos) {
      done = true;
      cv.notify_all();
    }
  });
  auto a = host.invoke("terminal_spawn", {{"cwd", cwd.string()}, {"cols", 120}, {"rows", 40}, {"shell", "/bin/sh"}});
  EXPECT_TRUE(a.ok) << a.error;
  if (!a.ok) return run;
  std::string id = a.value["sessionId"];
  auto t0 = Clock::now();
  EXPECT_TRUE(host.invoke("terminal_write", {{"sessionId", id}, {"data", command}}).ok);
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::minutes(5), [&] { return done; }));
  }
  run.seconds = seconds_since(t0);
  host.invoke("terminal_kill", {{"sessionId", id}});
  return run;
}

// The same stream read from a bare terminal, without decoding or events.
StreamRun bare_run(const std::filesystem::path& cwd, const std::string& command) {
  StreamRun run;
  auto pty = platform::PtyProcess::open(40, 120);
  EXPECT_TRUE(pty.ok()) << pty.error();
  if (!pty.ok()) return run;
  EXPECT_TRUE((*pty)->start({"/bin/sh", {}, cwd}).ok());
  auto t0 = Clock::now();
  EXPECT_TRUE((*pty)->write_all(command).ok());
  std::string buf, tail;
  for (;;) {
    buf.clear();
    if ((*pty)->read(buf, 4096) != platform::PtyProcess::ReadStatus::Data) break;
    run.bytes += buf.size();
    tail = (tail + buf).substr(tail.size() + buf.size() > 16 ? tail.size() + buf.size() - 16 : 0);
    if (tail.find(kEnd) != std::string::npos) break;
  }
  run.seconds = seconds_since(t0);
  (*pty)->stop();
  (*pty)->terminate();
  return run;
}

TEST(TerminalBench, DISABLED_Throughput) {
  testing::TempDir dir;
  const auto source = dir.path() / "source.txt";
  write_source(source);
  const std::string command = command_for(source);
  bare_run(dir.path(), command);  // warm-up: page cache, shell start

  std::vector<double> host_s, bare_s;
  StreamRun host_last, bare_last;
  for (int round = 0; round < kRounds; ++round) {
    bare_last = bare_run(dir.path(), command);
    bare_s.push_back(bare_last.seconds);
    host_last = host_run(dir.path(), command);
    host_s.push_back(host_last.seconds);
  }
  const double host = median(host_s), bare = median(bare_s);
  const double mb = host_last.bytes / 1e6;
  std::printf("terminal: %.1f MB through the router, median of %d: %.2f s = %.1f MB/s, %zu events (%.0f bytes each)\n",
              mb, kRounds, host, mb / host, host_last.events,
              host_last.events ? double(host_last.bytes) / double(host_last.events) : 0.0);
  std::printf("terminal: bare pseudo terminal %.1f MB, median of %d: %.2f s = %.1f MB/s\n", bare_last.bytes / 1e6,
              kRounds, bare, bare_last.bytes / 1e6 / bare);
  const double ratio = host / bare;
  std::printf("terminal: host time / bare time = %.2f (goal at most %.1f) — %s\n", ratio, kGoalRatio,
              ratio <= kGoalRatio ? "goal met" : "goal missed");
}

}  // namespace
}  // namespace dravelo
