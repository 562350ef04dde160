// Starting a repository watch on a large tree: how long app_watch_repo takes
// to answer (the folder registration runs off the request thread), how long
// until every folder is watched, and a plain walk of the same tree as the
// yardstick. Then the idle cost of a watched repository whose index is
// rewritten outside every 500 ms, beside one whose work-tree file is: host
// time (the program and its Git runs) per second, answering each event with
// the reads the page makes for it. Last, the idle cost of a file .gitignore
// ignores written every 200 ms in a repository of 30,000 files, beside the
// same writes to a file it does not ignore.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "lib/router.hpp"
#include "repo_watcher/repo_watcher.hpp"

constexpr double kGoalAnswerMs = 50.0;
constexpr double kGoalRatio = 3.0;
// Index rewrites may cost at most this many times the work-tree writes.
constexpr double kGoalIdleRatio = 2.0;
constexpr auto kIdleWindow = std::chrono::seconds(8);
constexpr auto kWriteEvery = std::chrono::milliseconds(500);
// A file Git ignores written every 200 ms beside the window, in a
// repository of 30,000 files: above the cost of no writes at all, at most
// 1% of a core, and at most a tenth of what the same writes to a file Git
// does not ignore add.
constexpr auto kIgnoredWriteEvery = std::chrono::milliseconds(200);
constexpr double kGoalIgnoredMsPerSecond = 10.0;
constexpr double kGoalIgnoredRatio = 0.1;

using namespace dravelo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the folders below `dir` (node_modules left out, as the watch leaves
// it out) the way a watcher has to find them.
size_t walk(const fs::path& dir) {
  size_t count = 0;
  std::vector<fs::path> stack{dir};
  while (!stack.empty()) {
    fs::path d = std::move(stack.back());
    stack.pop_back();
    ++count;
    DIR* h = ::opendir(d.c_str());
    if (!h) continue;
    while (const dirent* e = ::readdir(h)) {
      if (e->d_type != DT_DIR || !std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..") ||
          !std::strcmp(e->d_name, "node_modules"))
        continue;
      stack.push_back(d / e->d_name);
    }
    ::closedir(h);
  }
  return count;
}

std::string invoke(Router& router, const std::string& command, const json& args) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto reply = std::make_shared<Reply>([done](bool, const std::string& text) { done->set_value(text); });
  router.invoke_handler(Request{command, args, false, reply});
  return done->get_future().get();
}

// CPU time of this process and of its reaped children, in milliseconds.
double host_cpu_ms() {
  auto ms = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return ms(self) + ms(children);
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

struct IdleCost {
  double ms_per_second = 0;
  size_t events = 0;
};

// Watches `repo` for the idle window while `write` runs every `every`;
// each "repo-changed" is answered with the page's reads (status, branches,
// stashes, tags, upstream counts, and the log when refs moved).
IdleCost idle_cost(Router& router, RecordingApp& app, const fs::path& repo, const std::function<void()>& write,
                   std::chrono::milliseconds every = kWriteEvery) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> payloads;
  app.on_event([&](const RecordingApp::Event& e) {
    if (e.name != "repo-changed") return;
    std::lock_guard<std::mutex> lock(mu);
    payloads.push_back(e.payload);
    cv.notify_all();
  });
  invoke(router, "app_watch_repo", json{{"path", repo.string()}});
  json path{{"path", repo.string()}};
  size_t handled = 0;
  double start_cpu = host_cpu_ms();
  auto start = Clock::now();
  auto next_write = start;
  while (Clock::now() - start < kIdleWindow) {
    if (Clock::now() >= next_write) {
      write();
      next_write += every;
    }
    std::string payload;
    {
      std::unique_lock<std::mutex> lock(mu);
      if (!cv.wait_until(lock, next_write, [&] { return payloads.size() > handled; })) continue;
      payload = payloads[handled++];
    }
    for (const char* command : {"git_status", "git_branch_list", "git_stash_list", "git_tag_list", "git_remote_ahead"})
      invoke(router, command, path);
    if (json::parse(payload).value("refs", false))
      invoke(router, "git_log", json{{"path", repo.string()}, {"limit", 80}, {"walk", ""}});
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  IdleCost cost{(host_cpu_ms() - start_cpu) / seconds, handled};
  invoke(router, "app_watch_repo", json{{"path", nullptr}});
  app.on_event({});
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  size_t folders = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  char tmpl[] = "/tmp/dravelo-watch-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  fs::path base(tmpl);
  fs::path repo = base / "repo";

  // 50 top folders holding the rest evenly, plus a node_modules folder of
  // the same size that the watch must not descend into.
  const size_t top = 50;
  size_t made = 0;
  for (size_t t = 0; t < top && made < folders; ++t, ++made) {
    fs::path dir = repo / ("pkg" + std::to_string(t));
    fs::create_directories(dir);
    for (size_t i = 0; i < folders / top - 1 && made + 1 < folders; ++i, ++made)
      fs::create_directory(dir / ("m" + std::to_string(i)));
  }
  for (size_t i = 0; i < folders / 10; ++i) fs::create_directories(repo / "node_modules" / ("dep" + std::to_string(i)));

  unsigned long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;

  auto state = build_app_state(base / "data");
  RecordingApp app;
  CommandTable table;
  register_all_commands(table);
  Router router(table, state.get(), app);

  auto walk_start = Clock::now();
  size_t walked = walk(repo);
  double walk_ms = ms_since(walk_start);

  auto start = Clock::now();
  std::string answer = invoke(router, "app_watch_repo", json{{"path", repo.string()}});
  double answer_ms = ms_since(start);
  std::shared_ptr<RepoWatcher> watch;
  {
    std::lock_guard<std::mutex> lock(state->repo_watcher.mu);
    watch = state->repo_watcher.active;
  }
  bool registered = watch && watch->wait_until_registered(std::chrono::minutes(5));
  double registered_ms = ms_since(start);
  size_t watched = watch ? watch->watch_count() : 0;
  watch.reset();
  invoke(router, "app_watch_repo", json{{"path", nullptr}});

  std::printf("folders in tree:          %zu (plus %zu under node_modules)\n", walked, folders / 10 + 1);
  std::printf("inotify watch limit:      %lu\n", limit);
  std::printf("app_watch_repo answered:  %.2f ms (%s)\n", answer_ms, answer.c_str());
  std::printf("all folders registered:   %.1f ms, %zu watches%s\n", registered_ms, watched,
              registered ? "" : " (not finished)");
  std::printf("plain walk of the tree:   %.1f ms\n", walk_ms);
  const double ratio = walk_ms > 0 ? registered_ms / walk_ms : 0.0;
  // Registering adds one inotify watch per folder to the same walk.
  const bool met = registered && answer_ms <= kGoalAnswerMs && ratio <= kGoalRatio;
  std::printf(
      "ratio registration/walk:  %.2f (goal: answered within %.0f ms, registration at most %.0fx the walk) — %s\n",
      ratio, kGoalAnswerMs, kGoalRatio, met ? "goal met" : "goal missed");

  // The idle cost: a repository of 2,000 files and 200 commits.
  fs::path small = base / "idle-repo";
  fs::create_directories(small);
  ::setenv("HOME", base.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  for (const char* v : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) ::setenv(v, "Bench", 1);
  for (const char* v : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) ::setenv(v, "bench@example.com", 1);
  for (int d = 0; d < 20; ++d) {
    fs::create_directories(small / ("d" + std::to_string(d)));
    for (int f = 0; f < 100; ++f)
      std::ofstream(small / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt")) << d << " " << f << "\n";
  }
  std::string git = "git -C '" + small.string() + "' ";
  run(git + "init -q -b main && " + git + "add -A && " + git + "commit -q -m first");
  for (int i = 0; i < 199; ++i) run(git + "commit -q --allow-empty -m c" + std::to_string(i));
  int serial = 0;
  // A work-tree file saved outside (an editor's autosave).
  IdleCost files =
      idle_cost(router, app, small, [&] { std::ofstream(small / "d0/f0.txt") << "saved " << ++serial << "\n"; });
  // The index rewritten outside as Git writes it: index.lock, then renamed.
  IdleCost index = idle_cost(router, app, small, [&] {
    std::error_code ec;
    fs::copy_file(small / ".git/index", small / ".git/index.lock", fs::copy_options::overwrite_existing, ec);
    fs::rename(small / ".git/index.lock", small / ".git/index", ec);
  });
  std::printf("idle, work-tree file written every 500 ms: %.1f ms host time a second (%zu events)\n",
              files.ms_per_second, files.events);
  std::printf("idle, index rewritten every 500 ms:        %.1f ms host time a second (%zu events)\n",
              index.ms_per_second, index.events);
  const double idle_ratio = files.ms_per_second > 0 ? index.ms_per_second / files.ms_per_second : 0.0;
  const bool idle_met = index.events > 0 && idle_ratio <= kGoalIdleRatio;
  std::printf("ratio index/work tree:    %.2f (goal: at most %.0fx the work-tree writes) — %s\n", idle_ratio,
              kGoalIdleRatio, idle_met ? "goal met" : "goal missed");

  // The idle cost of a build's scratch file that .gitignore ignores, in a
  // repository of 30,000 files, beside the same writes to a file it does not
  // ignore and beside no writes at all (the floor).
  fs::path big = base / "ignored-repo";
  for (int d = 0; d < 300; ++d) {
    fs::create_directories(big / ("d" + std::to_string(d)));
    for (int f = 0; f < 100; ++f)
      std::ofstream(big / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt")) << d << " " << f << "\n";
  }
  std::ofstream(big / ".gitignore") << "*.tmp\n.cache/\n";
  std::string big_git = "git -C '" + big.string() + "' ";
  run(big_git + "init -q -b main && " + big_git + "add -A && " + big_git + "commit -q -m first");
  fs::create_directories(big / ".cache");
  IdleCost quiet = idle_cost(
      router, app, big, [] {}, kIgnoredWriteEvery);
  IdleCost ignored = idle_cost(
      router, app, big, [&] { std::ofstream(big / ".cache" / "build.tmp") << "step " << ++serial << "\n"; },
      kIgnoredWriteEvery);
  IdleCost seen = idle_cost(
      router, app, big, [&] { std::ofstream(big / "build.log") << "step " << ++serial << "\n"; }, kIgnoredWriteEvery);
  std::printf("idle, 30,000 files, no writes:                          %.1f ms host time a second (%zu events)\n",
              quiet.ms_per_second, quiet.events);
  std::printf("idle, 30,000 files, ignored file written every 200 ms:  %.1f ms host time a second (%zu events)\n",
              ignored.ms_per_second, ignored.events);
  std::printf("idle, 30,000 files, other file written every 200 ms:    %.1f ms host time a second (%zu events)\n",
              seen.ms_per_second, seen.events);
  // Starting the watch itself (listing and registering 300 folders) is the
  // floor every run pays; the writes are measured above it.
  const double ignored_added = std::max(0.0, ignored.ms_per_second - quiet.ms_per_second);
  const double seen_added = std::max(0.0, seen.ms_per_second - quiet.ms_per_second);
  const double ignored_ratio = seen_added > 0 ? ignored_added / seen_added : 0.0;
  const bool ignored_met = ignored.events == 0 && seen.events > 0 && ignored_added <= kGoalIgnoredMsPerSecond &&
                           ignored_ratio <= kGoalIgnoredRatio;
  std::printf(
      "ignored writes:           %.1f ms a second above the floor, %.2fx the other writes (goal: no event, at most "
      "%.0f ms a second and %.1fx the other writes) — %s\n",
      ignored_added, ignored_ratio, kGoalIgnoredMsPerSecond, kGoalIgnoredRatio,
      ignored_met ? "goal met" : "goal missed");
  fs::remove_all(base);
  return registered ? 0 : 1;
}
