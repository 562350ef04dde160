// libFuzzer target over the router: every command of the table gets
// arbitrary arguments through the real decoding, and must answer exactly
// once without crashing.
//
// Input: the first byte picks the command (modulo the number of commands
// run here), the second byte's low bit sends the call as a bytes payload,
// and the rest is the argument text. Text that is not JSON still reaches the
// command, as a JSON string, so non-object payloads are covered too.
//
// Everything runs inside a fresh temporary folder that is HOME, the XDG
// folders, the data folder and the working folder, with Git restricted to
// local transports, no display, no session bus, and the outside services
// pointed at a closed loopback port. Commands that would start programs
// other than Git or open windows are not run (see kNotRun). Run as root (as
// in CI), the target gives the folder to the "nobody" account and becomes
// it, so a path the fuzzer makes up cannot write into the system.
#include <grp.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "http/endpoints.hpp"
#include "lib/router.hpp"
#include "platform/process.hpp"

using namespace dravelo;

namespace {

// Commands that start a program other than Git (a shell, a terminal, the
// file manager, the browser, gh, the plug-in runtime, an editor) or keep one
// running between inputs.
constexpr std::array<std::string_view, 22> kNotRun = {
    "terminal_spawn",      "shell_open_external",   "shell_open_terminal", "shell_reveal_in_explorer",
    "shell_run_tool",      "plugins_invoke",        "dev_gh_run_watch",    "dev_gh_run_watch_stop",
    "dev_gh_version",      "dev_gh_auth_status",    "dev_gh_run_list",     "dev_gh_run_view",
    "dev_gh_run_rerun",    "dev_gh_repo_sync",      "dev_gh_repo_fork",    "dev_gh_release_create",
    "dev_gh_config_list",  "dev_gh_config_get",     "dev_gh_config_set",   "dev_gh_alias_list",
    "dev_git_config_edit", "app_set_explorer_menu",
};

bool not_run(const std::string& name) {
  for (auto skipped : kNotRun)
    if (skipped == name) return true;
  return false;
}

// Events are dropped: the page is not there, and keeping them would grow
// without bound over a long run.
class DroppingApp : public AppHandle {
 public:
  Status emit(std::string_view event, const JsonText&) override { return check_event_name(event); }
};

struct Harness {
  CommandTable table;
  std::vector<std::string> names;
  std::unique_ptr<AppState> state;
  DroppingApp app;
  std::unique_ptr<Router> router;
};

Harness* harness = nullptr;

// The temporary folder, removed when the run ends.
std::filesystem::path* work_root = nullptr;

void remove_work_root() {
  std::error_code ec;
  if (work_root) std::filesystem::remove_all(*work_root, ec);
}

void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

// A folder holding only a link to Git, so no other program can be found.
std::string git_only_path(const std::filesystem::path& root) {
  std::filesystem::path bin = root / "bin";
  std::filesystem::create_directories(bin);
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::filesystem::path dir(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::error_code ec;
    if (dir.is_absolute() && std::filesystem::is_regular_file(dir / "git", ec)) {
      std::filesystem::create_symlink(dir / "git", bin / "git", ec);
      break;
    }
  }
  return bin.string();
}

// Root could write anywhere a made-up path points; "nobody" only into the
// temporary folder (and world-writable places).
void leave_root(const std::filesystem::path& root) {
  if (geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (lchown(entry.path().c_str(), kNobody, kNogroup) != 0) std::perror("lchown");
  if (chown(root.c_str(), kNobody, kNogroup) != 0 || setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 ||
      setuid(kNobody) != 0) {
    std::perror("leaving root");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::ignore_sigpipe();
  std::string tmpl = (std::filesystem::temp_directory_path() / "router-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  std::filesystem::path root(tmpl);
  work_root = new std::filesystem::path(root);
  std::atexit(remove_work_root);
  for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "work", "xdg-data-dirs"})
    std::filesystem::create_directories(root / sub);
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
  set("HOME", (root / "home").string());
  set("XDG_DATA_HOME", (root / "data").string());
  set("XDG_CONFIG_HOME", (root / "config").string());
  set("XDG_CACHE_HOME", (root / "cache").string());
  set("XDG_STATE_HOME", (root / "state").string());
  set("XDG_RUNTIME_DIR", (root / "runtime").string());
  set("XDG_DATA_DIRS", (root / "xdg-data-dirs").string());
  set("XDG_CONFIG_DIRS", (root / "xdg-data-dirs").string());
  set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
  set("PATH", git_only_path(root));
  set("GIT_CONFIG_NOSYSTEM", "1");
  set("GIT_ALLOW_PROTOCOL", "file");
  set("GIT_TERMINAL_PROMPT", "0");
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "SHELL", "TERMINAL", "EDITOR", "VISUAL", "BROWSER", "SSH_ASKPASS", "GIT_ASKPASS",
        "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(name);
  leave_root(root);
  if (chdir((root / "work").c_str()) != 0) {
    std::perror("chdir");
    std::abort();
  }
  // Port 9 on loopback: nothing listens, so every request fails at once.
  const std::string closed = "http://127.0.0.1:9";
  Endpoints::set_current(Endpoints{closed, closed, closed + "/zen/v1", closed + "/v1"});

  harness = new Harness;
  register_all_commands(harness->table);
  for (auto& name : harness->table.names())
    if (!not_run(name)) harness->names.push_back(name);
  harness->state = build_app_state(root / "data" / "com.dravelo.desktop");
  prepare_app_state(*harness->state, harness->app);
  harness->router = std::make_unique<Router>(harness->table, harness->state.get(), harness->app);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string& command = harness->names[data[0] % harness->names.size()];
  const bool bytes_payload = (data[1] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  json payload = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) payload = json(std::string(text));

  // The reply passes on only the first answer; the promise would throw on a
  // second one reaching it.
  auto answered = std::make_shared<std::promise<void>>();
  auto reply = std::make_shared<Reply>([answered](bool, const std::string& json_text) {
    // Every answer is JSON text the page can read.
    if (json::parse(json_text, nullptr, false).is_discarded()) {
      std::fprintf(stderr, "answer is not JSON: %s\n", json_text.c_str());
      std::abort();
    }
    answered->set_value();
  });
  Request req{command, std::move(payload), bytes_payload, reply};
  if (!harness->router->invoke_handler(std::move(req))) {
    std::fprintf(stderr, "command %s is in the table but was not found\n", command.c_str());
    std::abort();
  }
  // Asynchronous commands answer from the request pool; a command that never
  // answers shows up as a libFuzzer timeout.
  answered->get_future().wait();
  return 0;
}
