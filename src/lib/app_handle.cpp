/*
 * Provides the behaviour of an application handle that has no window, and a recording handle that
 * keeps emitted events in memory. An emitted event has its name checked, is stored under the lock
 * and then goes to the listener, if one is set.
 */
#include "lib/app_handle.hpp"

#include "platform/paths.hpp"

namespace dravelo {

Status check_event_name(std::string_view name) {
  if (name.empty()) return err("Event name must not be empty");
  for (char c : name) {
    // Compares plain ASCII ranges, so the result doesn't depend on the locale and any byte of a
    // UTF-8 sequence is refused.
    bool okc = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    if (!okc) return err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  }
  return ok_status();
}

std::optional<std::filesystem::path> AppHandle::resource_dir() const { return platform::executable_dir(); }

Result<std::optional<std::filesystem::path>> AppHandle::pick_file(const std::string&,
                                                                  const std::optional<FileFilter>&) {
  return err("File dialogs need the application window");
}

Result<std::optional<std::filesystem::path>> AppHandle::pick_folder(const std::string&,
                                                                    const std::optional<std::filesystem::path>&) {
  return err("File dialogs need the application window");
}

Status RecordingApp::emit(std::string_view event, const JsonText& payload) {
  DRAVELO_TRY(check_event_name(event));
  Event e{std::string(event), payload.text()};
  std::function<void(const Event&)> listener;
  {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(e);
    listener = listener_;
  }
  // Called after the lock is released, so the listener may itself call events, emit or on_event;
  // with the non-recursive mutex held, that would deadlock.
  if (listener) listener(e);
  return ok_status();
}

std::vector<RecordingApp::Event> RecordingApp::events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

void RecordingApp::on_event(std::function<void(const Event&)> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  listener_ = std::move(fn);
}

}  // namespace dravelo
