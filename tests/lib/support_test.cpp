#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/process.hpp"
#include "support/fake_programs.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

TEST(Text, BytesCarriedAsTextAndBack) {
  // U+F700 + byte for each byte that is not part of valid UTF-8.
  const std::string e9 = "\xEF\x9F\xA9";   // U+F7E9
  const std::string c3 = "\xEF\x9F\x83";   // U+F7C3
  const std::string ef = "\xEF\x9F\xAF";   // U+F7EF
  const std::string x9f = "\xEF\x9E\x9F";  // U+F79F
  const std::string x80 = "\xEF\x9E\x80";  // U+F780
  const std::string ff = "\xEF\x9F\xBF";   // U+F7FF
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"caf\xE9\n", "caf" + e9 + "\n"},
      {"\x80\xFF", x80 + ff},
      // A sequence cut short: each of its bytes.
      {"\xC3", c3},
      {"\xE2\x82x", "\xEF\x9F\xA2\xEF\x9E\x82x"},
      // A genuine code point of the range goes as its three bytes.
      {"\xEF\x9F\xA9", ef + x9f + "\xEF\x9E\xA9"},
      // Surrogates and overlong forms are not UTF-8.
      {"\xED\xA0\x80", "\xEF\x9F\xAD\xEF\x9E\xA0\xEF\x9E\x80"},
      {"\xC0\xAF", "\xEF\x9F\x80\xEF\x9E\xAF"},
      {std::string("a\0\xE9", 3), std::string("a\0", 2) + e9},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(bytes_to_text(bytes), text) << bytes;
    EXPECT_EQ(bytes_to_text(std::string(bytes)), text) << bytes;
    EXPECT_TRUE(is_valid_utf8(text)) << bytes;
    EXPECT_EQ(text_to_bytes(text), bytes) << bytes;
    EXPECT_EQ(text_to_bytes(std::string(text)), bytes) << bytes;
  }
  // Every pair of bytes comes back as it went.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string bytes{static_cast<char>(a), static_cast<char>(b), 'z'};
      ASSERT_EQ(text_to_bytes(bytes_to_text(bytes)), bytes) << a << " " << b;
    }
  }
  // Text typed with such code points stands for the bytes; shown outside the
  // page, the bytes read as an editor shows them.
  EXPECT_EQ(text_to_bytes(c3 + "\xEF\x9E\xA9"), "\xC3\xA9");
  EXPECT_EQ(carried_text_shown("caf" + e9 + " " + c3 + "\xEF\x9E\xA9"), "caf\xEF\xBF\xBD \xC3\xA9");
}

TEST(Text, LossyUtf8AndTrim) {
  EXPECT_EQ(lossy_utf8("ok é"), "ok é");
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
  EXPECT_EQ(trim("\xC2\xA0 \t x y \xE3\x80\x80\n"), "x y");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
  EXPECT_EQ(ascii_lower("ÀBc"), "Àbc");
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  std::string id = uuid_v4();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

TEST(Files, AtomicReplaceKeepsTheOldFileOnFailure) {
  testing::TempDir dir;
  auto file = dir / "settings.json";
  ASSERT_TRUE(write_file_atomic(file, "old").ok());
  EXPECT_EQ(testing::read_text(file), "old");
  ASSERT_TRUE(write_file_atomic(file, "new", 0600).ok());
  EXPECT_EQ(testing::read_text(file), "new");
  // A target under a regular file cannot be written, whoever we are.
  auto bad = write_file_atomic(file / "x.json", "data");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Not a directory (os error 20)");
  EXPECT_EQ(testing::read_text(file), "new");
  auto kept = keep_aside(file);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(testing::read_text(kept), "new");
  EXPECT_EQ(read_text_file(dir / "nope").error(), "No such file or directory (os error 2)");
  testing::write_text(dir / "bin", "\xff\xfe");
  EXPECT_EQ(read_text_file(dir / "bin").error(), "stream did not contain valid UTF-8");
}

TEST(Files, KeepingAFileAsideNeverHoldsItWhole) {
  testing::TempDir dir;
  auto file = dir / "repos.json";
  constexpr off_t kSize = off_t(48) << 20;
  {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::ftruncate(fd.get(), kSize), 0);
    ASSERT_EQ(::pwrite(fd.get(), "end", 3, kSize - 3), 3);
  }
  // A child whose address space has room for far less than the file.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit room{};
    room.rlim_cur = room.rlim_max = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + (size_t(16) << 20);
    if (::setrlimit(RLIMIT_AS, &room) != 0) ::_exit(2);
    ::_exit(keep_aside(file).empty() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("repos.json.corrupt-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fs::file_size(kept[0]), static_cast<uintmax_t>(kSize));
  char tail[3] = {};
  UniqueFd copy(::open(kept[0].c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::pread(copy.get(), tail, 3, kSize - 3), 3);
  EXPECT_EQ(std::string(tail, 3), "end");
}

TEST(Process, CapturesBothOutputsAndFeedsLargeInput) {
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "cat; echo err >&2; exit 3"};
  spec.stdin_data = std::string(4 << 20, 'x');
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out.size(), size_t(4 << 20));
  EXPECT_EQ(r->err, "err\n");
}

TEST(Process, ChildThatIgnoresInputDoesNotHang) {
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "exit 1"};
  spec.stdin_data = std::string(8 << 20, 'x');
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 1);
  EXPECT_TRUE(r->stdin_broken);
}

TEST(Process, StartFailuresAndTimeouts) {
  platform::ProcessSpec spec;
  spec.program = "/nonexistent/program";
  EXPECT_EQ(platform::run_process(spec).error(), "No such file or directory (os error 2)");
  spec.program = "no-such-program-dravelo";
  EXPECT_EQ(platform::run_process(spec).error(), "No such file or directory (os error 2)");

  platform::ProcessSpec slow;
  slow.program = "sh";
  slow.args = {"-c", "sleep 30"};
  slow.timeout = std::chrono::milliseconds(100);
  auto r = platform::run_process(slow);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);

  // Closing both outputs does not escape the time limit.
  platform::ProcessSpec quiet;
  quiet.program = "sh";
  quiet.args = {"-c", "exec >/dev/null 2>&1; sleep 30"};
  quiet.timeout = std::chrono::milliseconds(200);
  r = platform::run_process(quiet);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);

  // The child runs in its own session with stdin from /dev/null.
  platform::ProcessSpec tty;
  tty.program = "sh";
  tty.args = {"-c", "test -t 0 && echo tty; ps -o sid= -p $$; cat"};
  r = platform::run_process(tty);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out.find("tty"), std::string::npos);
}

// A run ends when the child ends, not when what it left running (a hook's
// background job) closes the outputs it inherited: everything the child wrote
// is read, and the job lives on, its later writes still taken.
TEST(Process, ARunEndsWithTheChildAndLeavesItsJobRunning) {
  testing::TempDir dir;
  const std::string d = testing::shell_quote(dir.path().string());
  platform::ProcessSpec spec;
  spec.program = "sh";
  // The job writes once it is told to, after the run has ended; "wrote"
  // says that its write went through.
  spec.args = {"-c", "(while [ ! -e " + d + "/go ]; do sleep 0.01; done; echo late; echo late >&2; : > " + d +
                         "/wrote; exec sleep 600) & echo $! > " + d +
                         "/job; head -c 300000 /dev/zero; echo end >&2; exit 5"};
  spec.out_pipe_bytes = size_t(1) << 20;
  auto run = std::async(std::launch::async, [&spec] { return platform::run_process(spec); });
  int job = -1;
  struct EndJob {
    int& pid;
    ~EndJob() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } end_job{job};
  bool answered = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  job = std::stoi(testing::read_text(dir / "job"));
  if (!answered) {
    ::kill(job, SIGKILL);
    FAIL() << "the run waited for the job the child left running";
  }
  auto r = run.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 5);
  EXPECT_EQ(r->out, std::string(300000, '\0'));
  EXPECT_EQ(r->err, "end\n");
  EXPECT_EQ(::kill(job, 0), 0) << "the job was ended";
  testing::write_text(dir / "go", "");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(dir / "wrote") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(dir / "wrote")) << "the job's write after the run failed";
}

// A stopped run is stopped politely: its process group gets SIGTERM and time
// to clean up, and SIGKILL only when it is still there after the grace period.
TEST(Process, AStoppedRunGetsTimeToCleanUp) {
  struct Case {
    const char* name;
    std::string script;  // creates "lock" and then "ready", then waits
    int exit_code;
    int term_signal;
    bool lock_left;
  };
  const std::string wait = "; : > lock; : > ready; while :; do sleep 0.05; done";
  const std::vector<Case> cases = {
      {"cleans up on SIGTERM", "trap 'rm -f lock; exit 3' TERM" + wait, 3, 0, false},
      {"ignores SIGTERM", "trap '' TERM" + wait, -1, SIGKILL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::atomic<bool> stop{false};
    platform::ProcessSpec spec;
    spec.program = "sh";
    spec.args = {"-c", c.script};
    spec.cwd = dir.path();
    spec.stop_request = &stop;
    spec.stop_grace = std::chrono::milliseconds(300);
    std::thread asker([&] {
      while (!std::filesystem::exists(dir.path() / "ready")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stop = true;
    });
    auto r = platform::run_process(spec);
    asker.join();
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->stopped);
    EXPECT_EQ(r->exit_code, c.exit_code);
    EXPECT_EQ(r->term_signal, c.term_signal);
    EXPECT_EQ(std::filesystem::exists(dir.path() / "lock"), c.lock_left);
  }

  // The same for a child the caller started itself.
  testing::TempDir dir;
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "trap 'exit 4' TERM" + wait};
  spec.cwd = dir.path();
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child.ok());
  while (!std::filesystem::exists(dir.path() / "ready")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  platform::stop_process_group(child->pid, std::chrono::seconds(30));
  EXPECT_EQ(platform::wait_process(child->pid), 4);
  ::close(child->stdout_fd);
  ::close(child->stderr_fd);
}

// A child started to end with this program starts as a spawned one: the same
// streams, folder, process group, signal state and start failures.
TEST(Process, ChildThatEndsWithItsParentStartsAsASpawnedOne) {
  testing::TempDir dir;
  struct Case {
    std::string script;
    std::optional<std::filesystem::path> cwd;
    std::string out, err;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"cat; echo err >&2; exit 3", std::nullopt, "input", "err\n", 3},
      {"pwd", dir.path(), dir.path().string() + "\n", "", 0},
      // Its own process group.
      {"test \"$(ps -o pgid= -p $$ | tr -d ' ')\" = $$ && echo leader", std::nullopt, "leader\n", "", 0},
      // No standard signal ignored or blocked (the C library's own ones above
      // them are its business), only the three streams open.
      {"for f in SigBlk SigIgn; do echo $f $(( 0x$(awk \"/^$f/{print \\$2}\" /proc/$$/status) & 0x7fffffff )); done;"
       " ls /proc/$$/fd",
       std::nullopt, "SigBlk 0\nSigIgn 0\n0\n1\n2\n", "", 0},
  };
  for (const auto& c : cases) {
    for (bool end_with_parent : {false, true}) {
      platform::ProcessSpec spec;
      spec.program = "sh";
      spec.args = {"-c", c.script};
      spec.cwd = c.cwd;
      spec.stdin_data = "input";
      spec.no_console = false;
      spec.end_with_parent = end_with_parent;
      auto r = platform::run_process(spec);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->out, c.out) << c.script << (end_with_parent ? " (ends with parent)" : "");
      EXPECT_EQ(r->err, c.err) << c.script;
      EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    }
  }

  platform::ProcessSpec spec;
  spec.end_with_parent = true;
  spec.program = "/nonexistent/program";
  EXPECT_EQ(platform::run_process(spec).error(), "No such file or directory (os error 2)");
  spec.program = "sh";
  spec.cwd = dir / "missing";
  EXPECT_EQ(platform::run_process(spec).error(), "No such file or directory (os error 2)");
}

// The child of a program that is killed goes with it.
TEST(Process, ChildEndsWithItsParent) {
  testing::TempDir dir;
  auto fifo = dir / "pid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    platform::ProcessSpec spec;
    spec.program = "sh";
    spec.args = {"-c", "echo $$ > '" + fifo.string() + "'; exec sleep 600"};
    spec.no_console = false;
    spec.end_with_parent = true;
    (void)platform::run_process(spec);
    ::_exit(0);
  }
  // Opening the pipe waits for the child to write its process id.
  std::string text = testing::read_text(fifo);
  int child = std::stoi(text);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(pidfd, 0) << "the child ended before its parent";
  ::kill(parent, SIGKILL);
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  pollfd ended{pidfd, POLLIN, 0};
  int rc = ::poll(&ended, 1, 30'000);
  ::close(pidfd);
  EXPECT_EQ(rc, 1) << "the child of a killed program still runs";
  if (rc != 1) ::kill(child, SIGKILL);
}

// When the program exits normally, what such a child started in its process
// group ends too, and a child started while it exits is ended at once.
TEST(Process, ChildGroupsEndWhenTheProgramExits) {
  testing::TempDir dir;
  auto fifo = dir / "pid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    ::close(go[1]);
    platform::ProcessSpec spec;
    spec.program = "sh";
    spec.args = {"-c", "sleep 600 </dev/null >/dev/null 2>&1 & echo $! > '" + fifo.string() + "'; exec sleep 600"};
    spec.no_console = false;
    spec.end_with_parent = true;
    std::thread run([&spec] { (void)platform::run_process(spec); });
    char byte;
    (void)!::read(go[0], &byte, 1);
    platform::end_child_groups();
    run.join();
    spec.args = {"-c", "exec sleep 600"};
    auto late = platform::run_process(spec);
    ::_exit(late.ok() && late->term_signal == SIGKILL ? 0 : 1);
  }
  ::close(go[0]);
  int grandchild = std::stoi(testing::read_text(fifo));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  EXPECT_TRUE(testing::process_ends(grandchild)) << "a grandchild outlived the program's exit";
  ASSERT_TRUE(testing::process_ends(app)) << "the exit waited for a child that was not ended";
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child started during the exit kept running";
}

}  // namespace
}  // namespace dravelo
