// Global hot keys: X11 key grabs through keybinder, bound on the main loop.
#include <keybinder.h>

#include "desktop_shell/shell_app.hpp"

namespace dravelo::shell {

void keybinder_init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  keybinder_init();
}

Hotkeys::Hotkeys(Handler on_show_app, Handler on_page_shortcut)
    : on_show_app_(std::move(on_show_app)), on_page_shortcut_(std::move(on_page_shortcut)) {}

// The lookup needs the same spelling that bind stored in bound_. The stored flag picks the
// handler: true calls on_show_app_, false calls on_page_shortcut_.
void Hotkeys::on_key(const char* keystring, void* self_ptr) {
  auto* self = static_cast<Hotkeys*>(self_ptr);
  std::string accel = keystring ? keystring : "";
  auto it = self->bound_.find(accel);
  if (it == self->bound_.end()) return;
  if (it->second)
    self->on_show_app_(accel);
  else
    self->on_page_shortcut_(accel);
}

Status Hotkeys::bind(const std::string& accelerator, bool show_app) {
  if (!keybinder_supported()) return err("global hot keys are not supported on this display server");
  // A second grab would run on_key twice for one press, so a known accelerator only has its flag
  // merged: false then true gives true, and true then false stays true.
  if (bound_.count(accelerator)) {
    bound_[accelerator] = bound_[accelerator] || show_app;
    return ok_status();
  }
  if (!keybinder_bind(accelerator.c_str(), &Hotkeys::on_key, this))
    return err("the key combination is taken by another program or cannot be grabbed");
  bound_[accelerator] = show_app;
  return ok_status();
}

// Keybinder holds a raw pointer to this object for each grab, so the grabs must be released before
// the object is destroyed.
void Hotkeys::unregister_all() {
  for (const auto& [accel, _] : bound_) keybinder_unbind_all(accel.c_str());
  bound_.clear();
}

Status Hotkeys::register_accelerator(const std::string& accelerator) { return bind(accelerator, true); }

Status Hotkeys::register_page_shortcut(const std::string& accelerator) {
  // Without this check bind would report success for a key held by the show-app action, and its
  // presses would still go to on_show_app_.
  if (bound_.count(accelerator)) return err("Shortcut is already registered");
  return bind(accelerator, false);
}

Status Hotkeys::unregister(const std::string& accelerator) {
  auto it = bound_.find(accelerator);
  if (it == bound_.end()) return ok_status();
  keybinder_unbind_all(accelerator.c_str());
  bound_.erase(it);
  return ok_status();
}

bool Hotkeys::is_registered(const std::string& accelerator) const { return bound_.count(accelerator) > 0; }

}  // namespace dravelo::shell
