// The diagnostics file: the program's identity, the Git and `gh` versions,
// the `gh` sign-in state and a fixed subset of the settings. No secret is
// ever written into it.
#include <chrono>

#include "commands/app/settings.hpp"
#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "commands/git/redaction.hpp"
#include "gh_service/gh_locator.hpp"
#include "git_service/git_runner.hpp"
#include "lib/app_context.hpp"
#include "lib/runtime.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::dev {

namespace fs = std::filesystem;

namespace {

const char* os_name() {
#if defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

const char* arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

// The keys are listed by hand, so a field added to Settings stays out of the diagnostics until it
// is named here.
json settings_summary(const Settings& s) {
  return json{{"aiModel", s.ai_model},
              {"aiProvider", s.ai_provider},
              {"autoRefreshOnChange", s.auto_refresh_on_change},
              {"backgroundFetchEnabled", s.background_fetch_enabled},
              {"backgroundFetchIntervalMin", s.background_fetch_interval_min},
              {"desktopNotifications", s.desktop_notifications},
              {"minimizeToTray", s.minimize_to_tray},
              {"notificationSoundEnabled", s.notification_sound_enabled},
              {"terminalShell", s.terminal_shell},
              {"theme", s.theme},
              {"themePreset", s.theme_preset}};
}

// An empty line becomes JSON null, so a reader can tell an unknown version from a printed one.
json version_or_null(const std::string& line) { return line.empty() ? json(nullptr) : json(line); }

}  // namespace

// Everything that needs the application state is read first; the children and the file write then
// run on the blocking pool. Without Git the command fails, while without gh it goes on and the
// defaults for gh stay in the document.
CommandResult dev_export_diagnostics(Call& c) {
  AppState& state = c.state();
  std::string dir = c.args.text("dir");
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined gets the same answer
  // as one that is not a folder.
  if (!fs::is_directory(dir, ec)) return err("Directory does not exist");

  std::string version = "0.0.0";
  if (auto ctx = generate_context()) version = ctx->identity.version;
  json app = {{"arch", arch_name()}, {"name", "Dravelo Desktop"}, {"os", os_name()}, {"version", version}};
  json settings = settings_summary(load_settings(state.app_data_dir));
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git));
  // This flag comes from the PATH search alone, while the program that is run comes from
  // resolve_gh_path, so the two are found separately and can disagree.
  bool gh_installed = find_gh_on_path().has_value();
  std::optional<fs::path> gh;
  if (auto found = resolve_gh_path(state.github)) gh = *found;
  std::vector<std::string> secrets = known_secrets(state);
  fs::path target = fs::path(dir);

  // The capture is by value, so the task works on its own copies of the paths, secrets and
  // settings and does not touch the state.
  auto written = run_blocking<std::string>([=]() -> Result<std::string> {
    // These defaults stand for whatever is not filled in below; a tool that fails to run leaves
    // its null in place and does not end the export.
    json tools = {{"gh", nullptr}, {"ghInstalled", gh_installed}, {"git", nullptr}};
    json auth = {{"loggedIn", false}, {"summary", "gh CLI unavailable"}};
    if (auto out = run_tool(git, {"--version"}))
      tools["git"] = version_or_null(redact(first_output_line(*out), secrets));
    if (gh) {
      if (auto out = run_tool(*gh, {"--version"}))
        tools["gh"] = version_or_null(redact(first_output_line(*out), secrets));
      // The working folder is spelled out only to reach the fourth argument: five seconds in place
      // of the ten-minute default, so a stalled sign-in check cannot hold the export for long.
      if (auto out = run_tool(*gh, {"auth", "status"}, std::nullopt, std::chrono::seconds(5))) {
        auth["loggedIn"] = out->success();
        // Secrets go before the cut, so no part of one can survive it.
        auth["summary"] =
            auth_status_summary(redact(lossy_utf8(out->out), secrets), redact(lossy_utf8(out->err), secrets));
      }
    }
    auto now = std::chrono::system_clock::now().time_since_epoch();
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number, so it becomes 0. The same value goes into the document and the file name: 1700000000
    // gives dravelo-diagnostics-1700000000.json.
    uint64_t generated = secs > 0 ? static_cast<uint64_t>(secs) : 0;
    json doc = {
        {"app", app}, {"auth", auth}, {"generatedAtUnixSecs", generated}, {"settings", settings}, {"tools", tools}};
    fs::path file = target / ("dravelo-diagnostics-" + std::to_string(generated) + ".json");
    // A failed write leaves the task here, so a path is returned only once the file has been
    // written.
    DRAVELO_TRY(write_file_atomic(file, dump_pretty(doc), 0644));
    return lossy_utf8(file.string());
  });
  if (!written) return std::move(written).take_error();
  return JsonText(json{{"path", *written}});
}

}  // namespace dravelo::dev
