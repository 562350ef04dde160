// Starting a repository watch on a large tree: how long app_watch_repo takes
// to answer (the folder registration runs off the request thread), how long
// until every folder is watched, and a plain walk of the same tree as the
// yardstick.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "lib/router.hpp"
#include "repo_watcher/repo_watcher.hpp"

constexpr double kGoalAnswerMs = 50.0;
constexpr double kGoalRatio = 3.0;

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
  fs::remove_all(base);
  return registered ? 0 : 1;
}
