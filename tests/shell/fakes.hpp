#pragma once
// A recording application handle with a main window that tests can inspect.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"

namespace dravelo::testing {

class FakeWindowApp : public RecordingApp {
 public:
  bool window = true;
  std::atomic<int> focused{0};
  std::atomic<int> hidden{0};
  std::optional<int> exit_code;

  bool has_main_window() const override { return window; }
  void focus_main_window() override { ++focused; }
  void hide_main_window_to_tray() override { ++hidden; }
  void exit_app(int code) override { exit_code = code; }

  // "name payload" lines of the recorded events.
  std::vector<std::string> event_lines() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name + " " + e.payload);
    return out;
  }
};

}  // namespace dravelo::testing
