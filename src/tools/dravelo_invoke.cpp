// Headless harness: builds the application state over a data folder and runs
// one command through the real router, printing the JSON answer on stdout
// (exit 0) or the rejection text on stderr (exit 1). Events emitted while the
// command runs are written to stderr as "event <name> <payload>" lines.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/arg_probe.hpp"
#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "git_service/commits.hpp"
#include "lib/router.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"

using namespace dravelo;

namespace {

class StderrApp : public RecordingApp {
 public:
  Status emit(std::string_view event, const JsonText& payload) override {
    DRAVELO_TRY(RecordingApp::emit(event, payload));
    std::fprintf(stderr, "event %.*s %s\n", static_cast<int>(event.size()), event.data(), payload.text().c_str());
    return ok_status();
  }
};

// Told to end (SIGTERM) while a command commits, the harness waits for the
// commit as the window does, then ends as the signal asks. SIGTERM is blocked
// from the start, so every thread started later leaves it to this one.
//
// Whichever of the two endings takes this lock first is the one that happens:
// the signal's thread (which then waits for the commit and leaves with 143) or
// main once it has its answer. The lock is never released and never destroyed,
// so the other one waits until the process is gone and main never tears the
// state down under the waiting thread.
std::mutex& ending_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

void block_sigterm() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void end_on_sigterm(GitContext& git) {
  std::thread([&git] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    ending_lock().lock();
    auto running = git::index_writes_running(git);
    if (!running.empty()) {
      std::fprintf(stderr, "%s\n", git::index_write_wait_text(running).c_str());
      std::fflush(stderr);
      git::wait_for_index_writes(git, std::chrono::steady_clock::now() + git::kIndexWriteExitWait);
    }
    std::_Exit(128 + SIGTERM);
  }).detach();
}

int usage() {
  std::fprintf(stderr,
               "usage: dravelo-invoke [--data-dir DIR] <command> [JSON args | @FILE | -]\n"
               "       dravelo-invoke --list-commands\n"
               "       dravelo-invoke --list-args\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignore_sigpipe();
  platform::ignore_sigxfsz();
  block_sigterm();
  std::string data_dir;
  std::string command;
  std::string args_text = "{}";
  bool list = false;
  bool list_args = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (a == "--list-commands") {
      list = true;
    } else if (a == "--list-args") {
      list_args = true;
    } else if (positional == 0) {
      command = a;
      ++positional;
    } else if (positional == 1) {
      args_text = a;
      ++positional;
    } else {
      return usage();
    }
  }

  CommandTable table;
  register_all_commands(table);
  if (list) {
    for (const auto& name : table.names()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (list_args) {
    // Each command's argument keys, read off its own decoding (before any
    // thread of this process starts: the probe forks).
    std::printf("%s\n", list_command_args(table).dump(2).c_str());
    return 0;
  }
  if (command.empty()) return usage();

  // A long list (every row of a large status) does not fit in one argument:
  // "@FILE" reads the arguments from a file and "-" from standard input.
  if (args_text == "-" || (!args_text.empty() && args_text[0] == '@')) {
    auto read = args_text == "-" ? read_descriptor(0) : read_file(args_text.substr(1));
    if (!read.ok()) {
      std::fprintf(stderr, "cannot read the JSON arguments from %s: %s\n",
                   args_text == "-" ? "standard input" : args_text.substr(1).c_str(), read.error().c_str());
      return 2;
    }
    args_text = std::move(read).value();
  }

  auto parsed = parse_json_bounded(args_text, kAnyNumberOfJsonValues);
  if (!parsed.ok()) {
    std::fprintf(stderr, "invalid JSON arguments: %s\n", parsed.error().c_str());
    return 2;
  }
  json payload = std::move(parsed).value();

  std::filesystem::path dir;
  if (!data_dir.empty()) {
    dir = data_dir;
  } else if (auto d = platform::app_data_dir()) {
    dir = *d;
  }
  // The events' receiver outlives the state: a terminal the command started
  // prints from its reader thread until the state ends the session.
  StderrApp app;
  auto state = build_app_state(dir);
  end_on_sigterm(state->git);
  prepare_app_state(*state, app);
  Router router(table, state.get(), app);

  // Shared with the reply, which a pool thread may still be leaving once the
  // answer has been read.
  auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answered = answer->get_future();
  auto reply = std::make_shared<Reply>([answer](bool ok, const std::string& text) { answer->set_value({ok, text}); });
  Request req{command, std::move(payload), false, reply};
  if (!router.invoke_handler(std::move(req))) {
    std::fprintf(stderr, "%s\n", Router::not_found_text(command).c_str());
    return 1;
  }
  auto [ok, text] = answered.get();
  ending_lock().lock();
  if (ok) {
    std::printf("%s\n", text.c_str());
    return 0;
  }
  // Rejections are JSON strings; print the plain text.
  try {
    json j = json::parse(text);
    if (j.is_string()) text = j.get<std::string>();
  } catch (...) {
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}
