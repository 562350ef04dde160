#pragma once
// Building the application state at start (shared by the window and the
// headless harness).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "support/json.hpp"

namespace dravelo {

// Creates the data folder (0700; a failure is ignored) and a fresh state
// with a new agent token.
std::unique_ptr<AppState> build_app_state(const std::filesystem::path& app_data_dir);

// How the stored GitHub sign-in is restored at start: before returning (the
// headless harness, whose one command may need it), or in the background
// (the window, which must not wait for the credential store and GitHub
// before it answers the page; the page asks for the sign-in itself).
enum class SignInRestore { Wait, InBackground };

// The start-up steps that fill AppState from the system and the stored data
// and need no window: the shipped Git candidates, the stored GitHub sign-in.
// Each family adds its step here.
void prepare_app_state(AppState& state, AppHandle& app, SignInRestore restore = SignInRestore::Wait);

// The commits the History view shows first.
inline constexpr uint32_t kFirstHistoryPage = 80;

// A start that opens a local repository (--open-local, or its link) shows its
// history: the arguments of the "git_log" request for its first page, the same
// the page sends, so the window can ask for it while the page still loads and
// the page's request finds the walk under way (see log_walk.hpp: it answers
// exactly as a fresh run, and a walk whose HEAD or refs moved is not used).
// Nothing for other starts, when a branch is checked out first, or when the
// folder is not in the repository list of `app_data_dir` (the page asks first).
std::optional<json> start_history_request(const std::vector<std::string>& args,
                                          const std::filesystem::path& app_data_dir);

}  // namespace dravelo
