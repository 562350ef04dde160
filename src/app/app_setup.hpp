#pragma once
// Start-up of the desktop program: `run` prepares the process and hands the
// application context to the desktop shell; the shell calls `setup_app` once
// when its window exists, before it answers any command.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_context.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"

namespace dravelo {

// The environment files read a second time at set-up: "oauth.env" in the
// resource folder, ".env" in the data folder and ".env" beside the
// executable, each only when its folder is known.
std::vector<std::filesystem::path> setup_env_candidates(const std::optional<std::filesystem::path>& resource_dir,
                                                        const std::optional<std::filesystem::path>& data_dir,
                                                        const std::optional<std::filesystem::path>& exe_dir);

// The set-up steps that need the desktop shell's own services.
struct ShellSetupSteps {
  std::function<Status()> build_tray;                            // failure stops the start
  std::function<void(AppState&)> register_show_app_hotkey;       // reports on stderr
  std::function<Status()> register_url_scheme;                   // failure stops the start
  std::function<Result<std::vector<std::string>>()> start_urls;  // failure ignored
};

// The one-time set-up: creates the data folder and the application state,
// runs the families' start-up steps (stored sign-in, shipped Git, ...),
// builds the tray, registers the show-app hot key, keeps and sends the
// command-line action, registers the URL scheme and sends the start URLs.
// An error stops the start ("Failed to setup app: <error>").
Result<std::unique_ptr<AppState>> setup_app(AppHandle& app, const std::optional<std::filesystem::path>& data_dir,
                                            const std::vector<std::string>& args, const ShellSetupSteps& steps);

// The process start: loads the environment files (both passes, before any
// toolkit thread exists), builds the application context on a thread with an
// 8 MiB stack, then runs `start_shell` with it and returns its exit code.
// A context that cannot be built ends the process with status 101.
int run(const std::function<int(const AppContext&)>& start_shell);

}  // namespace dravelo
