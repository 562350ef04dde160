#pragma once
// Actions handed to the program from outside: URLs of the "dravelo" scheme,
// the command-line options "--open-local" and "--clone", and a second start.
// Each becomes a PendingAction sent to the page as "url-action" or
// "cli-action"; command-line actions are also kept for a page that loads
// later (app_take_pending_action).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "lib/pending_action.hpp"

namespace dravelo {

inline constexpr const char* kUrlScheme = "dravelo";

// True when the text is a URL on the GitHub web host (bare or "www."),
// whatever its scheme and path.
bool is_github_web_url(std::string_view text);

// Turns a URL into an action; whatever does not fit becomes "unknown" with
// the whole text.
PendingAction parse_deep_link_url(std::string_view text);

// The first action among the program's own arguments (program path
// included), or nothing. A relative "--open-local" folder is made absolute
// against the current folder.
std::optional<PendingAction> scan_first_start_args(const std::vector<std::string>& args);

// Replaces the kept action.
void store_pending_action(AppState& state, PendingAction action);

// "cli-action" with the action, when the main window exists (otherwise the
// event is dropped). Emitting failures are ignored.
void emit_cli_action(AppHandle& app, const PendingAction& action);
// "url-action" with the parsed URL; never kept. Emitting failures are ignored.
void emit_url_action(AppHandle& app, std::string_view url);

// The first-start step: keeps and emits the first action of the arguments.
void handle_first_start_args(AppHandle& app, AppState& state, const std::vector<std::string>& args);

// A second start handed over its arguments (program path first) and working
// folder: brings the main window forward, then acts on every argument. A
// relative "--open-local" folder is made absolute against `cwd`.
// `state` may be null (no state registered yet); actions are then only sent.
void on_second_instance(AppHandle& app, AppState* state, const std::vector<std::string>& args,
                        const std::filesystem::path& cwd);

}  // namespace dravelo
