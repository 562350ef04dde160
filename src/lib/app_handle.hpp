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

  // Re-registers the show-app hot key after the user changed it (`hotkey` is
  // the stored text). Problems are reported on stderr, never to the caller.
  // Without a window there is nothing to register.
  virtual Status reregister_show_app_hotkey(const std::string& hotkey) {
    (void)hotkey;
    return ok_status();
  }

  // --- The main window. Safe to call from any thread; the desktop shell
  // carries each request out on its main loop. Without a window they do
  // nothing.

  // Whether the window "main" exists (it may be hidden).
  virtual bool has_main_window() const { return false; }
  // Brings the main window to the front: back into the task bar, restored
  // from minimised, shown and focused.
  virtual void focus_main_window() {}
  // Hides the main window and takes it out of the task bar.
  virtual void hide_main_window_to_tray() {}
  // Ends the event loop; the process exits with `code`.
  virtual void exit_app(int code) { (void)code; }

  // --- Native file dialogs. Each call blocks until the user closes the
  // dialog (never call them on the window's own thread); nothing means the
  // user cancelled.
  struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without a leading dot, as given
  };
  virtual Result<std::optional<std::filesystem::path>> pick_file(const std::string& title,
                                                                 const std::optional<FileFilter>& filter);
  virtual Result<std::optional<std::filesystem::path>> pick_folder(
      const std::string& title, const std::optional<std::filesystem::path>& start_folder);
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
