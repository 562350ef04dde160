#pragma once
// Building the application state at start (shared by the window and the
// headless harness).
#include <filesystem>
#include <memory>

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"

namespace dravelo {

// Creates the data folder (0700; a failure is ignored) and a fresh state
// with a new agent token.
std::unique_ptr<AppState> build_app_state(const std::filesystem::path& app_data_dir);

// The start-up steps that fill AppState from the system and the stored data
// and need no window: the shipped Git candidates, the stored GitHub sign-in.
// Each family adds its step here.
void prepare_app_state(AppState& state, AppHandle& app);

}  // namespace dravelo
