/*
 * Maps tray choices to window calls and events, picks how the main window closes or hides, and
 * turns a stored hot-key text into a registered accelerator. The functions keep no changing state
 * and work through the handle, service or flags passed in. A hot key goes through three steps:
 * normalize_hotkey settles the spelling, hotkey_lacks_modifier singles out a bare key, and
 * parse_hotkey builds the accelerator. Normalising has to come first, because modifier_accel
 * compares exact spellings. For instance " control + alt+g" becomes "Ctrl+Alt+G" and then
 * "<Control><Alt>g".
 */
#include "lib/desktop_integration.hpp"

#include <ostream>

#include "support/json.hpp"
#include "support/text.hpp"

namespace dravelo {

const std::vector<TrayMenuItem>& tray_menu_items() {
  // Built on the first call and shared by reference afterwards. The ids have to match the strings
  // compared in on_tray_menu_event, or choosing the entry does nothing.
  static const std::vector<TrayMenuItem> items = {
      {"tray_show", "Show Dravelo"},
      {"", ""},
      {"tray_notifications", "Show Notifications"},
      {"tray_radazaru", "Open Radazaru"},
      {"tray_settings", "Settings"},
      {"", ""},
      {"tray_pull", "Pull Active Repo"},
      {"", ""},
      {"tray_quit", "Quit"},
  };
  return items;
}

void show_main_window(AppHandle& app) {
  if (app.has_main_window()) app.focus_main_window();
}

// Where an entry needs the window, it is brought up before the event goes out. Pulling leaves the
// window as it is, and quitting emits no event. A separator's empty id matches no branch.
void on_tray_menu_event(AppHandle& app, std::string_view id) {
  auto emit_tray_action = [&app](const char* word) { (void)app.emit("tray-action", JsonText(json(word))); };
  if (id == "tray_show") {
    show_main_window(app);
    emit_tray_action("show");
  } else if (id == "tray_notifications") {
    show_main_window(app);
    emit_tray_action("notifications");
  } else if (id == "tray_radazaru") {
    show_main_window(app);
    emit_tray_action("radazaru");
  } else if (id == "tray_settings") {
    show_main_window(app);
    emit_tray_action("settings");
  } else if (id == "tray_pull") {
    emit_tray_action("pull");
  } else if (id == "tray_quit") {
    app.exit_app(0);
  }
}

namespace {

struct KeyName {
  const char* name;    // compared without regard to ASCII case
  const char* keysym;  // X11 key name
};

constexpr KeyName kNamedKeys[] = {
    {"Space", "space"},
    {"Enter", "Return"},
    {"Return", "Return"},
    {"Tab", "Tab"},
    {"Escape", "Escape"},
    {"Esc", "Escape"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"Minus", "minus"},
    {"-", "minus"},
    {"Equal", "equal"},
    {"=", "equal"},
    {"Comma", "comma"},
    {",", "comma"},
    {"Period", "period"},
    {".", "period"},
    {"Slash", "slash"},
    {"/", "slash"},
    {"Semicolon", "semicolon"},
    {";", "semicolon"},
    {"Quote", "apostrophe"},
    {"'", "apostrophe"},
    {"Backquote", "grave"},
    {"`", "grave"},
    {"BracketLeft", "bracketleft"},
    {"[", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"]", "bracketright"},
    {"Backslash", "backslash"},
    {"\\", "backslash"},
};

std::optional<std::string> key_to_keysym(std::string_view key) {
  if (key.size() == 1) {
    char c = key[0];
    // A capital gives the lower-case keysym and does not imply Shift: "G" and "g" both yield "g".
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
  }
  std::string lower = ascii_lower(key);
  if (lower.size() >= 2 && lower[0] == 'f') {
    std::string digits = lower.substr(1);
    // At most two digits reach stoi, so it cannot overflow. "f05" is refused here for its leading
    // zero and "f25" by the range check; both then match nothing below and give nullopt.
    if (digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
      int n = std::stoi(digits);
      if (n >= 1 && n <= 24) return "F" + digits;
    }
  }
  // "Digit5" gives "5" and, below, "KeyA" gives "a": the physical-key names used by browser
  // keyboard events.
  if (lower.size() == 6 && lower.rfind("digit", 0) == 0 && lower[5] >= '0' && lower[5] <= '9')
    return std::string(1, lower[5]);
  if (lower.size() == 4 && lower.rfind("key", 0) == 0 && lower[3] >= 'a' && lower[3] <= 'z')
    return std::string(1, lower[3]);
  for (const auto& k : kNamedKeys)
    if (lower == ascii_lower(k.name)) return std::string(k.keysym);
  return std::nullopt;
}

std::optional<std::string> modifier_accel(std::string_view part) {
  if (part == "Ctrl") return "<Control>";
  if (part == "Alt") return "<Alt>";
  if (part == "Shift") return "<Shift>";
  if (part == "Cmd") return "<Super>";
  return std::nullopt;
}

}  // namespace

CloseAction decide_close(bool minimize_to_tray, bool tray_available) {
  if (!minimize_to_tray) return CloseAction::Close;
  return tray_available ? CloseAction::HideToTray : CloseAction::Minimize;
}

bool hide_after_resize(bool minimize_to_tray, std::optional<bool> minimized, bool tray_available) {
  // An unknown minimised state counts as not minimised, so the window is left alone.
  return minimize_to_tray && tray_available && minimized.value_or(false);
}

std::string normalize_hotkey_part(std::string_view part) {
  std::string p = ascii_lower(trim(part));
  if (p == "ctrl" || p == "control") return "Ctrl";
  if (p == "alt" || p == "option") return "Alt";
  if (p == "shift") return "Shift";
  if (p == "cmd" || p == "command" || p == "meta" || p == "super") return "Cmd";
  // Only the first letter is raised, so "PageUp" becomes "Pageup"; key_to_keysym still finds it
  // because it ignores case.
  if (!p.empty() && p[0] >= 'a' && p[0] <= 'z') p[0] = static_cast<char>(p[0] - 'a' + 'A');
  return p;
}

std::string normalize_hotkey(std::string_view text) {
  std::string out;
  for (const auto& part : split(text, '+')) {
    std::string n = normalize_hotkey_part(part);
    // Dropping empty parts turns "Ctrl++G" into "Ctrl+G", and a text of nothing but "+" into an
    // empty string.
    if (n.empty()) continue;
    if (!out.empty()) out += "+";
    out += n;
  }
  return out;
}

std::string hotkey_without_modifier_text(std::string_view text) {
  return "A hot key needs Ctrl, Alt, Shift or Super: " + std::string(text);
}

bool hotkey_lacks_modifier(std::string_view text) {
  std::string normalized = normalize_hotkey(text);
  // A "+" that survives normalising means at least two parts. Whether the leading ones are
  // modifiers is left to parse_hotkey, which refuses "A+B" because 'A' is not one.
  if (normalized.empty() || normalized.find('+') != std::string::npos) return false;
  // An unknown name or a lone "Ctrl" has no keysym, so the answer is false and parse_hotkey
  // reports the problem instead.
  auto sym = key_to_keysym(normalized);
  // A function key alone is kept: no program takes it as typed text.
  return sym && !(sym->size() >= 2 && (*sym)[0] == 'F' && (*sym)[1] >= '1' && (*sym)[1] <= '9');
}

Result<std::string> parse_hotkey(std::string_view normalized) {
  if (normalized.empty()) return err("empty hot key");
  if (hotkey_lacks_modifier(normalized)) return err("no modifier");
  auto parts = split(normalized, '+');
  std::string accel;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = modifier_accel(parts[i]);
    if (!m) return err("'" + parts[i] + "' is not a modifier");
    // A repeated modifier is added once: "Ctrl+Ctrl+G" gives "<Control>g".
    if (accel.find(*m) == std::string::npos) accel += *m;
  }
  const std::string& key = parts.back();
  // Tested before the key lookup so that "Ctrl+Alt" is reported as lacking a key, not as having an
  // unknown key 'Alt'.
  if (modifier_accel(key)) return err("no key after the modifiers");
  auto sym = key_to_keysym(key);
  if (!sym) return err("unknown key '" + key + "'");
  return accel + *sym;
}

void register_show_app_hotkey(std::string_view text_in, HotkeyService& service, std::ostream& errors) {
  std::string text = trim(text_in).empty() ? std::string(kDefaultShowAppHotkey) : std::string(text_in);
  // The old hot keys go before the new text is checked, so a text that turns out invalid leaves
  // none registered.
  service.unregister_all();
  // A key without a modifier would be taken from every program on the
  // display: the stored value is ignored and the default key used instead.
  if (hotkey_lacks_modifier(text)) {
    errors << "Show-app hotkey ignored: " << hotkey_without_modifier_text(trim(text)) << "\n";
    text = kDefaultShowAppHotkey;
  }
  std::string normalized = normalize_hotkey(text);
  auto accel = parse_hotkey(normalized);
  if (!accel.ok()) {
    errors << "Invalid show-app hotkey: " << text << " (" << normalized << ")\n";
    return;
  }
  Status registered = service.register_accelerator(accel.value());
  if (!registered.ok()) errors << "Failed to register show-app hotkey '" << text << "': " << registered.error() << "\n";
  errors.flush();
}

}  // namespace dravelo
