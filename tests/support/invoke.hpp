#pragma once
// Runs commands through the real router in-process, for tests.
#include <memory>
#include <string>

#include "lib/router.hpp"
#include "support/temp_dir.hpp"

namespace dravelo::testing {

struct Answer {
  bool ok = false;
  json value;         // the resolved value, or the rejection value
  std::string error;  // the rejection text when !ok
};

class Host {
 public:
  // A host over a fresh temporary data folder (or the given one).
  Host();
  explicit Host(const fs::path& data_dir);

  // Runs the command and waits for its one answer (async ones included).
  // A name not in the table answers with the shell's not-found text.
  Answer invoke(const std::string& command, const json& args = json::object());

  AppState& state() { return *state_; }
  RecordingApp& app() { return app_; }
  const fs::path& data_dir() const { return data_dir_; }

 private:
  std::unique_ptr<TempDir> temp_;
  fs::path data_dir_;
  // The app outlives the state: threads owned by the state (watchers,
  // terminal readers) may still emit while the state is torn down.
  RecordingApp app_;
  std::unique_ptr<AppState> state_;
  CommandTable table_;
  std::unique_ptr<Router> router_;
};

}  // namespace dravelo::testing
