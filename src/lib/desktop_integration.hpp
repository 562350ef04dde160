#pragma once
// The tray menu, what happens when the main window is closed or minimised,
// and the global hot key that brings the window back. The desktop shell owns
// the widgets; the decisions live here so they can be tested without them.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "support/result.hpp"

namespace dravelo {

// --- Tray menu -------------------------------------------------------------

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string label;
};

inline constexpr const char* kTrayTooltip = "Dravelo Desktop";
inline constexpr const char* kTrayShowId = "tray_show";

// The nine entries, in menu order.
const std::vector<TrayMenuItem>& tray_menu_items();

// Brings the main window to the front when there is one.
void show_main_window(AppHandle& app);

// Acts on a chosen tray entry; unknown ids are ignored.
void on_tray_menu_event(AppHandle& app, std::string_view id);

// --- Window events -----------------------------------------------------------

enum class CloseAction {
  Close,       // let the window close
  HideToTray,  // cancel the close, hide the window and its task-bar entry
  Minimize,    // cancel the close and minimise: without a tray host a hidden
               // window could not be found again
};
CloseAction decide_close(bool minimize_to_tray, bool tray_available);

// After a resize: whether a window that is now minimised goes to the tray.
bool hide_after_resize(bool minimize_to_tray, std::optional<bool> minimized, bool tray_available);

// --- Show-app hot key ----------------------------------------------------------

inline constexpr const char* kDefaultShowAppHotkey = "Ctrl+Alt+G";

// One "+"-separated part of a hot-key text after trimming and ASCII
// lower-casing: "ctrl"/"control" -> "Ctrl", "alt"/"option" -> "Alt",
// "shift" -> "Shift", "cmd"/"command"/"meta"/"super" -> "Cmd", "" -> "" (dropped),
// anything else with its first letter upper-cased.
std::string normalize_hotkey_part(std::string_view part);
// The whole text normalised: parts mapped, empty ones dropped, joined by "+".
std::string normalize_hotkey(std::string_view text);

// Whether the text names one key with no modifier ("A", "Space"), which a
// global grab would take from every program; a function key alone ("F12")
// is not counted.
bool hotkey_lacks_modifier(std::string_view text);
// "A hot key needs Ctrl, Alt, Shift or Super: <text>".
std::string hotkey_without_modifier_text(std::string_view text);

// Reads a normalised hot key into the accelerator form of the X11 key
// grabber ("<Control><Alt>g"): modifiers first, exactly one key last, and at
// least one modifier unless the key is a function key.
Result<std::string> parse_hotkey(std::string_view normalized);

// The global hot-key service of the window (a fake in tests).
class HotkeyService {
 public:
  virtual ~HotkeyService() = default;
  virtual void unregister_all() = 0;
  virtual Status register_accelerator(const std::string& accelerator) = 0;
};

// Replaces the program's hot keys with the show-app hot key `text` (the
// setting as stored; one holding only white space means the default, and so
// does one without a modifier, noted on `errors` as "Show-app hotkey ignored:
// A hot key needs Ctrl, Alt, Shift or Super: T"). Problems
// go to `errors` as "Invalid show-app hotkey: T (N)" or
// "Failed to register show-app hotkey 'T': <detail>".
void register_show_app_hotkey(std::string_view text, HotkeyService& service, std::ostream& errors);

}  // namespace dravelo
