// Terminal sessions through the router with real shells: output events,
// input, resize, kill, unknown ids and start failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>

#include "platform/pty.hpp"
#include "pty_session/pty_session.hpp"
#include "support/invoke.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

using testing::Host;
using testing::ScopedEnv;
using testing::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Waiting for a shell is bounded by this, never used to pace a test.
constexpr auto kLimit = 20s;

// `text` as a regular expression that matches it literally.
std::string literal(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Collects the "terminal-output" and "terminal-exit" events of the host as
// they arrive.
class Output {
 public:
  explicit Output(Host& host) {
    host.app().on_event([this](const RecordingApp::Event& e) {
      if (e.name == "terminal-exit") {
        ojson payload = ojson::parse(e.payload);
        std::lock_guard<std::mutex> lock(mu_);
        std::string id = payload["sessionId"].get<std::string>();
        // The exit code, and whether output came after it (it never should).
        exits_[id].push_back(payload["exitCode"].get<int>());
        exit_text_[id] = joined(id);
        cv_.notify_all();
        return;
      }
      if (e.name != "terminal-output") return;
      ojson payload = ojson::parse(e.payload);
      std::lock_guard<std::mutex> lock(mu_);
      keys_.push_back(payload.begin().key() + "," + std::next(payload.begin()).key());
      chunks_[payload["sessionId"].get<std::string>()].push_back(payload["data"].get<std::string>());
      cv_.notify_all();
    });
  }

  std::string text(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    return joined(id);
  }
  std::vector<std::string> chunks(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = chunks_.find(id);
    return it == chunks_.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> keys() const {
    std::lock_guard<std::mutex> lock(mu_);
    return keys_;
  }

  // Waits for the session's "terminal-exit" events; its codes, and the
  // output that had arrived before the first.
  std::pair<std::vector<int>, std::string> wait_exit(const std::string& id) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, kLimit, [&] { return exits_.count(id) > 0; });
    return {exits_[id], exit_text_[id]};
  }

  // Waits until `done` holds for the session's output so far.
  bool wait_until(const std::string& id, const std::function<bool(const std::string&)>& done) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kLimit, [&] { return done(joined(id)); });
  }

  // Waits until the session's output so far matches `pattern`.
  bool wait_for(const std::string& id, const std::string& pattern) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kLimit, [&] { return std::regex_search(joined(id), re); });
  }

 private:
  std::string joined(const std::string& id) const {
    std::string all;
    auto it = chunks_.find(id);
    if (it != chunks_.end())
      for (const auto& c : it->second) all += c;
    return all;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<std::string>> chunks_;
  std::vector<std::string> keys_;
  std::map<std::string, std::vector<int>> exits_;
  std::map<std::string, std::string> exit_text_;
};

class TerminalSessions : public ::testing::Test {
 protected:
  TerminalSessions() : output_(host_) {
    // A plain, predictable prompt; no start-up files of the machine.
    env_.set("PS1", "READY> ");
    env_.set("HOME", home_.path().string());
    env_.set("ENV", "");
  }
  ~TerminalSessions() override {
    // End whatever a failed test left running before the host goes away.
    std::map<std::string, std::shared_ptr<PtySession>> left;
    {
      std::lock_guard<std::mutex> lock(host_.state().terminal_sessions.mu);
      left.swap(host_.state().terminal_sessions.value);
    }
    for (auto& [id, s] : left) s->kill();
  }

  std::string spawn(const std::string& shell, uint16_t cols = 80, uint16_t rows = 24) {
    auto a = host_.invoke("terminal_spawn",
                          {{"cwd", work_.path().string()}, {"cols", cols}, {"rows", rows}, {"shell", shell}});
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value.size(), 1u);
    return a.value.value("sessionId", "");
  }

  testing::Answer write(const std::string& id, const std::string& data) {
    return host_.invoke("terminal_write", {{"sessionId", id}, {"data", data}});
  }

  std::shared_ptr<PtySession> session(const std::string& id) {
    std::lock_guard<std::mutex> lock(host_.state().terminal_sessions.mu);
    auto it = host_.state().terminal_sessions.value.find(id);
    return it == host_.state().terminal_sessions.value.end() ? nullptr : it->second;
  }

  static bool alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] != 'Z';
  }

  TempDir home_, work_;
  ScopedEnv env_;
  Host host_;
  Output output_;
};

TEST_F(TerminalSessions, EchoRoundTripInTheStartFolder) {
  std::string id = spawn("/bin/sh");
  ASSERT_EQ(id.size(), 36u);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  auto w = write(id, "echo hi-$((40+2)); pwd\n");
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_TRUE(w.value.is_null());
  ASSERT_TRUE(output_.wait_for(id, "hi-42\r\n" + literal(work_.path().string()) + "\r\n")) << output_.text(id);
  EXPECT_EQ(output_.keys().front(), "sessionId,data");
  auto k = host_.invoke("terminal_kill", {{"sessionId", id}});
  ASSERT_TRUE(k.ok);
  EXPECT_TRUE(k.value.is_null());
}

TEST_F(TerminalSessions, AClientThatOnlyReadsGetsTheFirstPrompt) {
  // Nothing is written and nothing resized: the prompt arrives all the same.
  std::string id = spawn("/bin/sh");
  ASSERT_TRUE(output_.wait_for(id, "READY> ")) << output_.text(id);
}

// A session whose program prints and ends before anyone subscribes.
std::shared_ptr<PtySession> finished_session(const std::string& script) {
  auto pty = platform::PtyProcess::open(24, 80);
  EXPECT_TRUE(pty.ok()) << pty.error();
  if (!pty.ok()) return nullptr;
  Status started = (*pty)->start(platform::PtyCommand{"/bin/sh", {"-c", script}, "/"});
  EXPECT_TRUE(started.ok()) << started.error();
  auto session = PtySession::start(std::move(pty).value());
  EXPECT_TRUE(session.ok());
  if (!session.ok()) return nullptr;
  EXPECT_TRUE((*session)->wait_reader_finished(kLimit));
  return *session;
}

TEST(PtySessionOutput, KeptUntilASinkSubscribes) {
  auto session = finished_session("printf 'early \\342\\202\\254 output'");
  ASSERT_TRUE(session);
  std::vector<std::string> got;
  session->subscribe([&](const std::string& text) { got.push_back(text); });
  std::string all;
  for (const auto& t : got) all += t;
  EXPECT_EQ(all, "early \u20AC output");
  session->kill();
}

TEST(PtySessionOutput, KeptOutputIsBoundedToTheNewest) {
  // Far more than is kept; the end must survive, the start is dropped.
  auto session = finished_session("printf START; head -c 3000000 /dev/zero | tr '\\0' x; printf END");
  ASSERT_TRUE(session);
  std::string all;
  session->subscribe([&](const std::string& text) { all += text; });
  EXPECT_LE(all.size(), PtySession::kEarlyOutputLimit + 4096);
  EXPECT_GE(all.size(), PtySession::kEarlyOutputLimit - 4096);
  EXPECT_EQ(all.substr(all.size() - 3), "END");
  EXPECT_EQ(all.find("START"), std::string::npos);
  session->kill();
}

TEST_F(TerminalSessions, ResizeReachesTheShell) {
  std::string id = spawn("/bin/sh", 80, 24);
  ASSERT_TRUE(write(id, "stty size\n").ok);
  ASSERT_TRUE(output_.wait_for(id, "[\n ]24 80\r\n")) << output_.text(id);
  ASSERT_TRUE(host_.invoke("terminal_resize", {{"sessionId", id}, {"cols", 132}, {"rows", 43}}).ok);
  ASSERT_TRUE(write(id, "stty size\n").ok);
  ASSERT_TRUE(output_.wait_for(id, "[\n ]43 132\r\n")) << output_.text(id);
  // Zero is passed through to the terminal.
  ASSERT_TRUE(host_.invoke("terminal_resize", {{"sessionId", id}, {"cols", 0}, {"rows", 0}}).ok);
  auto size = session(id)->pty().size();
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->first, 0);
  EXPECT_EQ(size->second, 0);
  // Out-of-range sizes are refused before the command runs.
  auto big = host_.invoke("terminal_resize", {{"sessionId", id}, {"cols", 70000}, {"rows", 10}});
  ASSERT_FALSE(big.ok);
  EXPECT_NE(big.error.find("invalid args `cols` for command `terminal_resize`"), std::string::npos) << big.error;
}

TEST_F(TerminalSessions, KillEndsTheShellItsJobsAndTheReader) {
  for (const std::string shell : {"/bin/sh", "/bin/bash"}) {
    std::string id = spawn(shell);
    // One ordinary background job, and one that ignores the hang-up.
    ASSERT_TRUE(write(id, "sleep 1001 & echo JOB1=$!; (trap '' HUP; exec sleep 1002) & echo JOB2=$!\n").ok);
    ASSERT_TRUE(output_.wait_for(id, "JOB1=\\d+\r\n")) << output_.text(id);
    ASSERT_TRUE(output_.wait_for(id, "JOB2=\\d+\r\n")) << output_.text(id);
    std::smatch m1, m2;
    std::string text = output_.text(id);
    ASSERT_TRUE(std::regex_search(text, m1, std::regex("JOB1=(\\d+)")));
    ASSERT_TRUE(std::regex_search(text, m2, std::regex("JOB2=(\\d+)")));
    int job1 = std::stoi(m1[1]), job2 = std::stoi(m2[1]);
    std::shared_ptr<PtySession> s = session(id);
    ASSERT_TRUE(s);
    int shell_pid = s->pid();
    EXPECT_TRUE(alive(job1) && alive(job2) && alive(shell_pid));

    ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", id}}).ok);
    EXPECT_TRUE(s->reader_finished()) << shell;
    EXPECT_FALSE(alive(shell_pid)) << shell;
    EXPECT_FALSE(alive(job1)) << shell;
    EXPECT_FALSE(alive(job2)) << shell;
    EXPECT_TRUE(platform::session_members(shell_pid).empty()) << shell;
    EXPECT_EQ(session(id), nullptr);
    // Killing again, or an id never given out, answers null.
    auto again = host_.invoke("terminal_kill", {{"sessionId", id}});
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.value.is_null());
  }
}

TEST_F(TerminalSessions, UnknownSessions) {
  const std::string id = "00000000-0000-4000-8000-000000000000";
  auto w = write(id, "x");
  ASSERT_FALSE(w.ok);
  EXPECT_EQ(w.error, "Terminal session not found");
  auto r = host_.invoke("terminal_resize", {{"sessionId", id}, {"cols", 10}, {"rows", 10}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Terminal session not found");
  auto k = host_.invoke("terminal_kill", {{"sessionId", id}});
  ASSERT_TRUE(k.ok);
  EXPECT_TRUE(k.value.is_null());
}

TEST_F(TerminalSessions, ShellThatEndsByItselfIsReapedReportedAndStaysUntilKilled) {
  struct Case {
    std::string input;
    int code;
  };
  // `exit`, Ctrl+D at the prompt, and a shell a signal ends.
  for (const Case& c : {Case{"echo bye; exit 3\n", 3}, Case{"\x04", 0}, Case{"kill -KILL $$\n", 137}}) {
    std::string id = spawn("/bin/sh");
    ASSERT_TRUE(output_.wait_for(id, "READY> ")) << output_.text(id);
    std::shared_ptr<PtySession> s = session(id);
    int pid = s->pid();
    ASSERT_TRUE(write(id, c.input).ok);
    auto [codes, before_exit] = output_.wait_exit(id);
    ASSERT_EQ(codes, std::vector<int>{c.code}) << c.input;
    // Reaped, not left a zombie, and the whole output came before the exit.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << c.input;
    EXPECT_EQ(before_exit, output_.text(id)) << c.input;
    ASSERT_TRUE(s->wait_reader_finished(kLimit));
    // Still in the map: a write finds the session (and may fail on the closed
    // terminal, but never as an unknown session).
    auto w = write(id, "echo late\n");
    EXPECT_NE(w.error, "Terminal session not found");
    EXPECT_TRUE(host_.invoke("terminal_resize", {{"sessionId", id}, {"cols", 10}, {"rows", 5}}).ok);
    ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", id}}).ok);
    EXPECT_EQ(session(id), nullptr);
  }
}

TEST_F(TerminalSessions, AKilledSessionSaysNothingOfAnExit) {
  std::string id = spawn("/bin/sh");
  ASSERT_TRUE(output_.wait_for(id, "READY> ")) << output_.text(id);
  std::shared_ptr<PtySession> s = session(id);
  ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", id}}).ok);
  ASSERT_TRUE(s->reader_finished());
  auto events = host_.app().events();
  EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                           [](const RecordingApp::Event& e) { return e.name == "terminal-exit"; }));
}

// A flood far larger than the output in flight: the reader waits for the
// client, never holding more than the limit unacknowledged, and once the
// client catches up every byte arrives in order, the end marker and the
// prompt included. A session held back this way still ends at once.
TEST_F(TerminalSessions, OutputWaitsForTheClientAndArrivesWhole) {
  constexpr size_t kFlood = 3'000'000;
  constexpr size_t kBound = PtySession::kUnackedLimit + 4096;
  for (bool kill_while_held : {false, true}) {
    std::string id = spawn("/bin/sh");
    ASSERT_TRUE(output_.wait_for(id, "READY> ")) << output_.text(id);
    std::shared_ptr<PtySession> s = session(id);
    // The marker is written in octal so the echoed command does not show it.
    ASSERT_TRUE(write(id, "stty -echo; head -c " + std::to_string(kFlood) +
                              " /dev/zero | tr '\\0' x; printf '\\104\\117\\116\\105\\n'\n")
                    .ok);
    size_t acked = 0;
    for (;;) {
      // Wait until the reader has filled what may be in flight, or is done.
      bool moved = output_.wait_until(id, [&](const std::string& t) {
        return t.size() - acked + 4096 >= PtySession::kUnackedLimit || t.find("DONE\r\nREADY> ") != std::string::npos;
      });
      ASSERT_TRUE(moved) << output_.text(id).size();
      size_t got = output_.text(id).size();
      EXPECT_LE(s->unacknowledged(), kBound);
      EXPECT_LE(got - acked, kBound);
      if (output_.text(id).find("DONE\r\nREADY> ") != std::string::npos) break;
      if (kill_while_held) {
        ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", id}}).ok);
        EXPECT_TRUE(s->reader_finished());
        break;
      }
      ASSERT_TRUE(host_.invoke("terminal_ack", {{"sessionId", id}, {"chars", got - acked}}).ok);
      acked = got;
    }
    if (kill_while_held) continue;
    // After the prompt and the echoed command line.
    std::string text = output_.text(id);
    size_t line = text.find("stty -echo");
    ASSERT_NE(line, std::string::npos);
    text = text.substr(text.find("\r\n", line) + 2);
    // Compared whole but not printed whole: a mismatch says where it starts.
    std::string expected = std::string(kFlood, 'x') + "DONE\r\nREADY> ";
    auto diverge = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
    EXPECT_TRUE(text == expected) << text.size() << " bytes, first difference at " << (diverge.first - text.begin());
    host_.invoke("terminal_kill", {{"sessionId", id}});
  }
}

TEST_F(TerminalSessions, CharacterSplitBetweenReadsArrivesWhole) {
  std::string id = spawn("/bin/sh");
  // The shell prints "MARK" and the first two bytes of "€", then waits for a
  // line before printing the last byte. Echo is off, so nothing comes
  // between the two halves.
  ASSERT_TRUE(write(id, "stty -echo; printf '\\115\\101\\122\\113\\342\\202'; read x; printf '\\254\\102\\n'\n").ok);
  ASSERT_TRUE(output_.wait_for(id, "MARK")) << output_.text(id);
  ASSERT_TRUE(write(id, "\n").ok);
  ASSERT_TRUE(output_.wait_for(id,
                               "MARK\xE2\x82\xAC"
                               "B"))
      << output_.text(id);
  for (const auto& chunk : output_.chunks(id)) {
    EXPECT_EQ(chunk.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_FALSE(chunk.empty());
  }
  ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", id}}).ok);
}

TEST_F(TerminalSessions, StartFailures) {
  fs::path not_executable = work_.path() / "not-a-program";
  testing::write_text(not_executable, "just text");
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"shell", "/no/such/shell"}}, "Shell executable not found: /no/such/shell"},
      {{{"shell", "custom"}, {"shellPath", "   "}},
       "Custom shell path is empty \u2014 set it in Settings \u2192 General"},
      {{{"shell", work_.path().string()}}, "Shell executable not found: " + work_.path().string()},
      {{{"shell", not_executable.string()}},
       "Failed to start shell (" + not_executable.string() + "): Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    json args = {{"cwd", work_.path().string()}, {"cols", 80}, {"rows", 24}};
    args.update(c.args);
    auto a = host_.invoke("terminal_spawn", args);
    ASSERT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.error, c.error);
  }
  std::lock_guard<std::mutex> lock(host_.state().terminal_sessions.mu);
  EXPECT_TRUE(host_.state().terminal_sessions.value.empty());
}

TEST_F(TerminalSessions, ShellFromTheSettingsAndAMissingStartFolder) {
  testing::write_text(host_.data_dir() / "settings.json",
                      R"({"terminal_shell":"custom","terminal_shell_path":"/bin/sh"})");
  auto a = host_.invoke("terminal_spawn", {{"cwd", (work_.path() / "gone").string()}, {"cols", 80}, {"rows", 24}});
  ASSERT_TRUE(a.ok) << a.error;
  std::string id = a.value["sessionId"];
  // A start folder that does not exist is replaced by the home folder.
  ASSERT_TRUE(write(id, "pwd\n").ok);
  ASSERT_TRUE(output_.wait_for(id, "[\n ]" + literal(home_.path().string()) + "\r\n")) << output_.text(id);
  ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", id}}).ok);
}

TEST_F(TerminalSessions, StartsInAFolderNamedWithBytesThatAreNotUtf8) {
  // The page names the folder in carried text; the shell starts in its bytes.
  fs::path folder = fs::canonical(work_.path()) / "caf\xe9";
  fs::create_directories(folder);
  auto a = host_.invoke("terminal_spawn",
                        {{"cwd", bytes_to_text(folder.string())}, {"cols", 80}, {"rows", 24}, {"shell", "/bin/sh"}});
  ASSERT_TRUE(a.ok) << a.error;
  std::string id = a.value["sessionId"];
  // Where it started, written to a file: the output events hold text, not bytes.
  fs::path start = work_.path() / "start.txt";
  ASSERT_TRUE(write(id, "pwd -P > '" + start.string() + "'; echo WROTE-$((40+2))\n").ok);
  ASSERT_TRUE(output_.wait_for(id, "WROTE-42\r\n")) << output_.text(id);
  EXPECT_EQ(testing::read_text(start), folder.string() + "\n");
  ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", id}}).ok);
}

TEST_F(TerminalSessions, AStuckWriteHoldsOnlyItsOwnSession) {
  // The terminal is put in raw mode (where full input makes writers wait
  // instead of being dropped) and its shell replaced by a program that reads
  // the first byte it is sent, says so and then never reads again, so a
  // large write fills the terminal and waits.
  std::string stuck = spawn("/bin/sh");
  ASSERT_TRUE(write(stuck,
                    "stty raw -echo; printf '\\123\\124\\125\\103\\113'; head -c 1 >/dev/null;"
                    " printf '\\107\\117\\124\\061'; exec sleep 1000\n")
                  .ok);
  ASSERT_TRUE(output_.wait_for(stuck, "STUCK")) << output_.text(stuck);
  auto blocked = std::async(std::launch::async, [&] { return write(stuck, std::string(1 << 20, 'x')); });
  // The write has begun ("GOT1"), and what is left of it cannot fit.
  ASSERT_TRUE(output_.wait_for(stuck, "GOT1")) << output_.text(stuck);

  std::string other = spawn("/bin/sh");
  ASSERT_TRUE(write(other, "echo other-$((1+1))\n").ok);
  ASSERT_TRUE(output_.wait_for(other, "other-2")) << output_.text(other);
  ASSERT_TRUE(host_.invoke("terminal_resize", {{"sessionId", other}, {"cols", 90}, {"rows", 20}}).ok);
  ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", other}}).ok);
  EXPECT_EQ(blocked.wait_for(0s), std::future_status::timeout);

  // Killing the stuck session ends its write too.
  ASSERT_TRUE(host_.invoke("terminal_kill", {{"sessionId", stuck}}).ok);
  ASSERT_EQ(blocked.wait_for(kLimit), std::future_status::ready);
  auto result = blocked.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Terminal session was closed");
}

}  // namespace
}  // namespace dravelo
