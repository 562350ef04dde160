// The request threads on which the window hands commands to the router: a
// command that blocks for long (a hung plug-in, a FIFO named as a backup)
// holds only its own thread, and the window's next request is answered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "lib/router.hpp"
#include "lib/runtime.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// Long enough that only a stuck pool reaches it, never a busy machine.
constexpr auto kHangGuard = std::chrono::seconds(120);

// Sends requests the way the window does: each one posted to the request
// threads, its answer kept in a future.
class Window {
 public:
  explicit Window(const fs::path& data_dir) : state_(build_app_state(data_dir)) {
    register_all_commands(table_);
    router_ = std::make_unique<Router>(table_, state_.get(), app_);
  }

  std::shared_future<std::pair<bool, std::string>> send(const std::string& command, const json& args) {
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    std::shared_future<std::pair<bool, std::string>> answer = promise->get_future().share();
    Router* router = router_.get();
    runtime::post_request([router, command, args, promise] {
      auto reply = std::make_shared<Reply>([promise](bool ok, const std::string& text) {
        promise->set_value({ok, text});
      });
      if (!router->invoke_handler(Request{command, args, false, reply}))
        promise->set_value({false, Router::not_found_text(command)});
    });
    return answer;
  }

 private:
  RecordingApp app_;
  std::unique_ptr<AppState> state_;
  CommandTable table_;
  std::unique_ptr<Router> router_;
};

// Reads one line from a descriptor; empty when nothing came in time.
std::string read_line(int fd, std::string& pending) {
  auto end = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) pending.append(buf, static_cast<size_t>(n));
  }
}

TEST(RequestPool, SlowCommandsDoNotStopTheNextStatusRequest) {
  TempDir scratch;
  GitRepo repo;
  repo.write("a.txt", "a");

  // A plug-in whose runtime announces its process id and then never ends.
  fs::path started = scratch / "started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  int started_fd = ::open(started.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // never blocks a writer
  ASSERT_GE(started_fd, 0);
  fs::path bin = scratch / "bin";
  fs::create_directories(bin);
  write_text(bin / "bun", "#!/bin/sh\necho $$ > '" + started.string() + "'\nexec sleep 3600\n");
  fs::permissions(bin / "bun", fs::perms::owner_all);
  ScopedEnv env;
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  env.unset("BUN_INSTALL");
  env.set("HOME", scratch.path().string());

  fs::path data = scratch / "data";
  fs::path plugin = data / "plugins" / "hang";
  fs::create_directories(plugin);
  write_text(plugin / "main.ts", "");
  write_text(plugin / "dravelo.plugin.json",
             R"({"id":"hang","name":"Hang","version":"1","main":"main.ts","permissions":["x"],)"
             R"("contributes":{"commands":[{"id":"run","title":"Run"}]}})");
  fs::path backup_fifo = scratch / "backup.json";
  ASSERT_EQ(::mkfifo(backup_fifo.c_str(), 0600), 0);

  Window window(data);
  constexpr int kHung = 16;
  std::vector<std::shared_future<std::pair<bool, std::string>>> hung;
  for (int i = 0; i < kHung; ++i)
    hung.push_back(window.send("plugins_invoke", {{"id", "hang"}, {"method", "run"}, {"params", json::object()}}));
  std::vector<pid_t> pids;
  // However the test ends, no fake plug-in outlives it.
  struct KillOnExit {
    std::vector<pid_t>& pids;
    ~KillOnExit() {
      for (pid_t pid : pids) ::kill(pid, SIGKILL);
    }
  } kill_on_exit{pids};
  std::string pending;
  for (int i = 0; i < kHung; ++i) {
    std::string line = read_line(started_fd, pending);
    if (line.empty()) break;
    pids.push_back(static_cast<pid_t>(std::stol(line)));
  }
  EXPECT_EQ(pids.size(), static_cast<size_t>(kHung)) << "plug-ins that started";

  // Every request thread of the fixed set is held now; imports of a FIFO
  // and the window's status request still get their answers.
  std::vector<std::shared_future<std::pair<bool, std::string>>> imports;
  for (int i = 0; i < 4; ++i)
    imports.push_back(window.send("app_import_settings", {{"filePath", backup_fifo.string()}}));
  auto status = window.send("git_status", {{"path", repo.str()}});
  bool answered = status.wait_for(kHangGuard) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the status request was not answered while the plug-ins hung";
  if (answered) {
    EXPECT_TRUE(status.get().first) << status.get().second;
    EXPECT_NE(status.get().second.find("a.txt"), std::string::npos) << status.get().second;
  }
  bool imports_done = answered;
  for (auto& i : imports)
    if (imports_done) imports_done = i.wait_for(kHangGuard) == std::future_status::ready;
  EXPECT_TRUE(imports_done) << "a FIFO import held its thread";
  for (auto& h : hung)
    EXPECT_NE(h.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "a plug-in ended early";

  // The plug-ins are ended; each request then answers with the signal.
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  pids.clear();
  for (auto& h : hung) {
    ASSERT_EQ(h.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_FALSE(h.get().first);
  }
  for (auto& i : imports) {
    if (i.wait_for(kHangGuard) != std::future_status::ready) {
      // Let a blocked reader go, so the test ends.
      int fd = ::open(backup_fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(i.get().second, "\"Selected backup file is not a regular file\"");
  }
  ::close(started_fd);
}

}  // namespace
}  // namespace dravelo
