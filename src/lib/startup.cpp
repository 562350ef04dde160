/*
 * Creates the data folder, restricts it to its owner and builds the application state with a new
 * UUID; an empty path skips the folder steps.
 */
#include "lib/startup.hpp"

#include <sys/stat.h>

#include "support/text.hpp"

namespace dravelo {

std::unique_ptr<AppState> build_app_state(const std::filesystem::path& app_data_dir) {
  std::error_code ec;
  if (!app_data_dir.empty()) {
    std::filesystem::create_directories(app_data_dir, ec);
    ::chmod(app_data_dir.c_str(), 0700);
  }
  return std::make_unique<AppState>(app_data_dir, uuid_v4());
}

void prepare_app_state(AppState& state, AppHandle& app) {
  (void)state;
  (void)app;
}

}  // namespace dravelo
