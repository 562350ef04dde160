// Terminal throughput, run only by bench/terminal.sh (disabled as a test):
// a shell streams 30 MB through a session into the event sink, measured
// against reading the same stream from a bare pseudo terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/pty.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBytes = 30u << 20;
// Prints kBytes of text in lines of 100, then an end marker written in
// octal so that the echoed command line does not contain it.
const std::string kCommand = "stty -echo; head -c " + std::to_string(kBytes / 101 * 100) +
                             " /dev/zero | tr '\\0' 'x' | fold -w 100; printf '\\105\\116\\104\\n'\n";
const std::string kEnd = "END\r\n";

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

TEST(TerminalBench, DISABLED_Throughput) {
  testing::TempDir dir;
  // 1. Through the router: every chunk becomes a "terminal-output" event.
  double host_s = 0;
  size_t events = 0, bytes = 0;
  {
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
      ++events;
      bytes += data.size();
      tail = (tail + data).substr(tail.size() + data.size() > 16 ? tail.size() + data.size() - 16 : 0);
      if (tail.find(kEnd) != std::string::npos) {
        done = true;
        cv.notify_all();
      }
    });
    auto a = host.invoke("terminal_spawn",
                         {{"cwd", dir.path().string()}, {"cols", 120}, {"rows", 40}, {"shell", "/bin/sh"}});
    ASSERT_TRUE(a.ok) << a.error;
    std::string id = a.value["sessionId"];
    auto t0 = Clock::now();
    ASSERT_TRUE(host.invoke("terminal_write", {{"sessionId", id}, {"data", kCommand}}).ok);
    {
      std::unique_lock<std::mutex> lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(5), [&] { return done; }));
    }
    host_s = seconds_since(t0);
    host.invoke("terminal_kill", {{"sessionId", id}});
  }

  // 2. The same stream read from a bare terminal, without decoding or events.
  double bare_s = 0;
  size_t bare_bytes = 0;
  {
    auto pty = platform::PtyProcess::open(40, 120);
    ASSERT_TRUE(pty.ok()) << pty.error();
    ASSERT_TRUE((*pty)->start({"/bin/sh", {}, dir.path()}).ok());
    auto t0 = Clock::now();
    ASSERT_TRUE((*pty)->write_all(kCommand).ok());
    std::string buf, tail;
    for (;;) {
      buf.clear();
      if ((*pty)->read(buf, 4096) != platform::PtyProcess::ReadStatus::Data) break;
      bare_bytes += buf.size();
      tail = (tail + buf).substr(tail.size() + buf.size() > 16 ? tail.size() + buf.size() - 16 : 0);
      if (tail.find(kEnd) != std::string::npos) break;
    }
    bare_s = seconds_since(t0);
    (*pty)->stop();
    (*pty)->terminate();
  }

  double mb = bytes / 1e6;
  std::printf("terminal: %.1f MB through the router in %.2f s = %.1f MB/s, %zu events (%.0f events/s, %.0f bytes each)\n",
              mb, host_s, mb / host_s, events, events / host_s, double(bytes) / double(events));
  std::printf("terminal: bare pseudo terminal %.1f MB in %.2f s = %.1f MB/s\n", bare_bytes / 1e6, bare_s,
              bare_bytes / 1e6 / bare_s);
  std::printf("terminal: host time / bare time = %.2f\n", host_s / bare_s);
}

}  // namespace
}  // namespace dravelo
