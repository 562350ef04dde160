#pragma once
// What commands may ask of the running application besides AppState: event
// emission to the page and the shell's services. The desktop shell provides
// the real one; tests and the headless harness provide their own.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {

// Event names may hold only ASCII letters, digits, "-", "/", ":" and "_".
Status check_event_name(std::string_view name);

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event with its JSON payload to the page. Fails for a name that
  // check_event_name refuses; nothing is sent then.
  virtual Status emit(std::string_view event, const JsonText& payload) = 0;

  // The folder of bundled resources (the running executable's folder).
  virtual std::optional<std::filesystem::path> resource_dir() const;

  // Re-registers the show-app hot key after the user changed it. Without a
  // window there is nothing to register.
  virtual Status reregister_show_app_hotkey(const std::string& hotkey) {
    (void)hotkey;
    return ok_status();
  }

  // Shell services that later parts of the host need are added here as
  // virtual functions with a default that reports the service as missing.
};

// An AppHandle that records every event; used by tests and the harness.
class RecordingApp : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;  // JSON text
  };

  Status emit(std::string_view event, const JsonText& payload) override;
  std::vector<Event> events() const;
  // Called for each event after it is recorded (optional).
  void on_event(std::function<void(const Event&)> fn);

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::function<void(const Event&)> listener_;
};

}  // namespace dravelo
