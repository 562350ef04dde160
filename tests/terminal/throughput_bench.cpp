// Terminal benchmarks, run only by bench/terminal.sh (disabled as tests), each
// measured against a bare pseudo terminal doing the same work, the two sides
// taking turns so that a busy machine weighs on both alike:
// - throughput: a shell streams 30 MB through a session into the event sink
//   (which acknowledges each chunk as it takes it in). The bytes come from a
//   file through `cat`, so the source is never the bottleneck.
// - Ctrl+C during a flood: `yes` floods the terminal, a client takes the output
//   in at its own pace and acknowledges it, and Ctrl+C is typed; the time until
//   the prompt reaches the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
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
    // Taken in at once: the text is plain ASCII, one code unit a byte.
    host.invoke("terminal_ack", {{"sessionId", payload["sessionId"]}, {"chars", data.size()}});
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

// --- Ctrl+C during a flood ---------------------------------------------------------------------

constexpr int kInterruptRounds = 5;
// Output taken in before Ctrl+C is typed: the flood is in full swing.
constexpr size_t kFloodBeforeInterrupt = 8u << 20;
// Goal: the prompt comes back at most 1.5 times as late as on a bare terminal.
constexpr double kInterruptGoal = 1.5;
const std::string kPrompt = "READY> ";
const std::string kFloodCommand = "stty -echo; yes 'a longer line of text to print many times over'\n";

// What a client does with each chunk it takes in, the same on both sides:
// follows the cursor through the text the way an emulator's parser would.
struct Screen {
  size_t row = 0, col = 0;
  void take(const std::string& text) {
    for (char c : text) {
      if (c == '\n') {
        ++row;
      } else if (c == '\r') {
        col = 0;
      } else if (++col == 120) {
        col = 0;
        ++row;
      }
    }
  }
};

// Waits for the prompt in a stream that arrives in pieces.
struct PromptWatch {
  std::string tail;
  bool seen(const std::string& text) {
    tail += text;
    bool hit = tail.find(kPrompt) != std::string::npos;
    if (tail.size() > kPrompt.size()) tail.erase(0, tail.size() - kPrompt.size());
    return hit;
  }
};

// Through the router: the reader thread hands chunks on as events; a client
// thread takes them in and acknowledges them, as the page does.
double host_interrupt(const std::filesystem::path& cwd) {
  testing::Host host;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  host.app().on_event([&](const RecordingApp::Event& e) {
    if (e.name != "terminal-output") return;
    json payload = json::parse(e.payload);
    std::lock_guard<std::mutex> lock(mu);
    queue.push_back(payload["data"].get<std::string>());
    cv.notify_all();
  });
  auto a = host.invoke("terminal_spawn", {{"cwd", cwd.string()}, {"cols", 120}, {"rows", 40}, {"shell", "/bin/sh"}});
  EXPECT_TRUE(a.ok) << a.error;
  if (!a.ok) return 0;
  std::string id = a.value["sessionId"];
  auto next = [&] {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return !queue.empty(); }));
    if (queue.empty()) return std::string();
    std::string text = std::move(queue.front());
    queue.pop_front();
    return text;
  };
  Screen screen;
  auto take = [&](const std::string& text) {
    screen.take(text);
    host.invoke("terminal_ack", {{"sessionId", id}, {"chars", text.size()}});
  };
  PromptWatch first;
  for (std::string t = next(); !first.seen(t); t = next()) take(t);
  EXPECT_TRUE(host.invoke("terminal_write", {{"sessionId", id}, {"data", kFloodCommand}}).ok);
  for (size_t n = 0; n < kFloodBeforeInterrupt;) {
    std::string t = next();
    if (t.empty()) return 0;
    n += t.size();
    take(t);
  }
  auto t0 = Clock::now();
  EXPECT_TRUE(host.invoke("terminal_write", {{"sessionId", id}, {"data", "\x03"}}).ok);
  PromptWatch prompt;
  for (;;) {
    std::string t = next();
    if (t.empty()) return 0;
    take(t);
    if (prompt.seen(t)) break;
  }
  double seconds = seconds_since(t0);
  host.invoke("terminal_kill", {{"sessionId", id}});
  return seconds;
}

// The same client reading a bare pseudo terminal itself.
double bare_interrupt(const std::filesystem::path& cwd) {
  auto pty = platform::PtyProcess::open(40, 120);
  EXPECT_TRUE(pty.ok()) << pty.error();
  if (!pty.ok()) return 0;
  EXPECT_TRUE((*pty)->start({"/bin/sh", {}, cwd}).ok());
  Screen screen;
  std::string buf;
  auto next = [&] {
    buf.clear();
    return (*pty)->read(buf, 4096) == platform::PtyProcess::ReadStatus::Data;
  };
  PromptWatch first;
  while (next()) {
    screen.take(buf);
    if (first.seen(buf)) break;
  }
  EXPECT_TRUE((*pty)->write_all(kFloodCommand).ok());
  for (size_t n = 0; n < kFloodBeforeInterrupt && next();) {
    n += buf.size();
    screen.take(buf);
  }
  auto t0 = Clock::now();
  EXPECT_TRUE((*pty)->write_all("\x03").ok());
  PromptWatch prompt;
  while (next()) {
    screen.take(buf);
    if (prompt.seen(buf)) break;
  }
  double seconds = seconds_since(t0);
  (*pty)->stop();
  (*pty)->terminate();
  return seconds;
}

TEST(TerminalBench, DISABLED_InterruptDuringFlood) {
  testing::TempDir dir;
  // A plain, predictable prompt; no start-up files of the machine.
  setenv("PS1", kPrompt.c_str(), 1);
  setenv("ENV", "", 1);
  bare_interrupt(dir.path());  // warm-up
  std::vector<double> host_s, bare_s;
  for (int round = 0; round < kInterruptRounds; ++round) {
    bare_s.push_back(bare_interrupt(dir.path()));
    host_s.push_back(host_interrupt(dir.path()));
  }
  const double host = median(host_s), bare = median(bare_s);
  std::printf("terminal: Ctrl+C during a flood, prompt back through the router, median of %d: %.1f ms\n",
              kInterruptRounds, host * 1e3);
  std::printf("terminal: Ctrl+C during a flood, prompt back on a bare pseudo terminal, median of %d: %.1f ms\n",
              kInterruptRounds, bare * 1e3);
  const double ratio = host / bare;
  std::printf("terminal: Ctrl+C host time / bare time = %.2f (goal at most %.1f) — %s\n", ratio, kInterruptGoal,
              ratio <= kInterruptGoal ? "goal met" : "goal missed");
}

}  // namespace
}  // namespace dravelo
