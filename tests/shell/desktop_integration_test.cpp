// Tray menu actions, what closing and minimising do, and the show-app hot key.
#include <gtest/gtest.h>

#include <sstream>

#include "fakes.hpp"
#include "lib/desktop_integration.hpp"

namespace dravelo {
namespace {

// Drives the tray menu, the close and minimise decisions and the show-app hot key by direct calls,
// with fakes in place of a desktop. A hot key text passes through several stages: normalize_hotkey
// tidies its spelling, parse_hotkey turns the tidy form into an accelerator, and
// register_show_app_hotkey hands that to a key service. The tables compare exact strings, so a
// changed id, label or message has to be changed here too. Where a table drives a fake, a new one
// is built for each row, so no row sees what another left behind.
TEST(Tray, MenuHasTheNineEntriesInOrder) {
  std::vector<std::string> ids, labels;
  for (const auto& item : tray_menu_items()) {
    ids.push_back(item.id);
    labels.push_back(item.label);
  }
  // Three of the nine entries have an empty id and an empty label. They count as entries, so both
  // lists must hold their blanks at the same places.
  EXPECT_EQ(ids, (std::vector<std::string>{"tray_show", "", "tray_notifications", "tray_radazaru", "tray_settings", "",
                                           "tray_pull", "", "tray_quit"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Show Dravelo", "", "Show Notifications", "Open Radazaru", "Settings", "",
                                              "Pull Active Repo", "", "Quit"}));
}

TEST(Tray, EachEntryDoesItsAction) {
  struct Case {
    std::string id;
    std::vector<std::string> events;
    int focused;
    std::optional<int> exit;
  };
  // The pull entry sends its event without bringing the window forward. Quit sends no event and
  // leaves with code 0, and an id that is not in the menu changes nothing.
  const std::vector<Case> cases = {
      {"tray_show", {R"(tray-action "show")"}, 1, std::nullopt},
      {"tray_notifications", {R"(tray-action "notifications")"}, 1, std::nullopt},
      {"tray_radazaru", {R"(tray-action "radazaru")"}, 1, std::nullopt},
      {"tray_settings", {R"(tray-action "settings")"}, 1, std::nullopt},
      {"tray_pull", {R"(tray-action "pull")"}, 0, std::nullopt},
      {"tray_quit", {}, 0, 0},
      {"tray_unknown", {}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::FakeWindowApp app;
    on_tray_menu_event(app, c.id);
    EXPECT_EQ(app.event_lines(), c.events) << c.id;
    EXPECT_EQ(app.focused.load(), c.focused) << c.id;
    EXPECT_EQ(app.exit_code, c.exit) << c.id;
  }
  // The fake counts a focus call whether or not it has a window, so a count of 0 proves that the
  // handler asks for the window first. The event is sent all the same.
  testing::FakeWindowApp windowless;
  windowless.window = false;
  on_tray_menu_event(windowless, "tray_show");
  EXPECT_EQ(windowless.focused.load(), 0);
  EXPECT_EQ(windowless.event_lines(), std::vector<std::string>{R"(tray-action "show")"});
}

TEST(WindowEvents, CloseAndMinimiseFollowTheSettingAndTheTray) {
  // The first argument is the setting, the second the tray. With the setting off, the tray makes
  // no difference.
  EXPECT_EQ(decide_close(false, true), CloseAction::Close);
  EXPECT_EQ(decide_close(false, false), CloseAction::Close);
  EXPECT_EQ(decide_close(true, true), CloseAction::HideToTray);
  // Without a tray host a hidden window could not be found again.
  EXPECT_EQ(decide_close(true, false), CloseAction::Minimize);

  // Hiding needs all three arguments to be true. The other rows change one argument at a time, and
  // an unknown middle value counts as not true.
  EXPECT_TRUE(hide_after_resize(true, true, true));
  EXPECT_FALSE(hide_after_resize(true, false, true));
  EXPECT_FALSE(hide_after_resize(true, std::nullopt, true));
  EXPECT_FALSE(hide_after_resize(false, true, true));
  EXPECT_FALSE(hide_after_resize(true, true, false));
}

TEST(Hotkey, TextsAreNormalisedPartByPart) {
  // Texts are split at the plus signs, trimmed, and empty parts dropped, so "Ctrl++K" gives
  // "Ctrl+K" and "+" gives nothing. Other names for a modifier fold into one: command, meta and
  // super all become Cmd. Other parts only get a capital first letter, and one that starts outside
  // ASCII stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ctrl + alt + g", "Ctrl+Alt+G"},
      {"option+space", "Alt+Space"},
      {"command+shift+p", "Cmd+Shift+P"},
      {"Ctrl++K", "Ctrl+K"},
      {"control+meta+f5", "Ctrl+Cmd+F5"},
      {"CTRL+ALT+pageup", "Ctrl+Alt+Pageup"},
      {"", ""},
      {"+", ""},
      {"ctrl+1", "Ctrl+1"},
      {"super+k", "Cmd+K"},
      {"shift+éa", "Shift+éa"},
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(normalize_hotkey(text), normalized) << text;
}

TEST(Hotkey, NormalisedTextsBecomeKeyGrabs) {
  // Cmd turns into <Super>, single letters go to lower case, and a modifier given twice is written
  // once. "Pageup" needs its own spelling, Page_Up, so capitalising alone would not do.
  const std::vector<std::pair<std::string, std::string>> ok = {
      {"Ctrl+Alt+G", "<Control><Alt>g"},
      {"Alt+Space", "<Alt>space"},
      {"Cmd+Shift+P", "<Super><Shift>p"},
      {"Ctrl+Alt+Pageup", "<Control><Alt>Page_Up"},
      {"F12", "F12"},
      {"Ctrl+1", "<Control>1"},
      {"Shift+Escape", "<Shift>Escape"},
      {"Ctrl+Ctrl+K", "<Control>k"},
      {"Alt+Digit3", "<Alt>3"},
  };
  for (const auto& [normalized, accel] : ok) {
    auto r = parse_hotkey(normalized);
    ASSERT_TRUE(r.ok()) << normalized << ": " << r.error();
    EXPECT_EQ(r.value(), accel) << normalized;
  }
  // Refused are texts with no key, unknown names, two keys, a modifier after the key, and a lone
  // key that is not a function key. F25 is refused although F12 passes.
  for (const char* bad :
       {"", "Ctrl+Alt", "Ctrl+Nope", "G+Ctrl", "Ctrl+F25", "Ctrl+Alt+G+H", "Hyper+G", "A", "Space", "1"})
    EXPECT_FALSE(parse_hotkey(bad).ok()) << bad;
}

TEST(Hotkey, OneKeyWithoutModifierIsTold) {
  // A lone key would be grabbed from every program; a function key is not typed text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"A", true},           {" space ", true},  {"Escape", true},
      {"/", true},           {"digit3", true},   {"F12", false},
      {"f1", false},         {"Shift+A", false}, {"Super+Space", false},
      {"Ctrl+Alt+G", false}, {"", false},        {"Ctrl", false},
      {"Nope", false},
  };
  // This check takes the text as typed, with spaces and in any case. It is true only for a known
  // key standing alone, so "Ctrl", "Nope" and the empty text give false although none of them
  // names a usable key.
  for (const auto& [text, lacks] : cases) EXPECT_EQ(hotkey_lacks_modifier(text), lacks) << text;
  EXPECT_EQ(hotkey_without_modifier_text("A"), "A hot key needs Ctrl, Alt, Shift or Super: A");
}

// Both calls go into one list, so their order can be compared as well. A registration is logged
// before fail_with is looked at, which keeps a failed attempt visible.
class FakeHotkeys : public HotkeyService {
 public:
  std::vector<std::string> calls;
  std::optional<std::string> fail_with;
  void unregister_all() override { calls.push_back("unregister_all"); }
  Status register_accelerator(const std::string& accel) override {
    calls.push_back("register " + accel);
    if (fail_with) return err(*fail_with);
    return ok_status();
  }
};

TEST(Hotkey, RegistrationReplacesAllKeysAndReportsOnlyOnStderr) {
  struct Case {
    std::string text;
    std::optional<std::string> fail;
    std::vector<std::string> calls;
    std::string errors;
  };
  // The old keys are released in every row, even when the new text turns out to be invalid. Blank
  // text takes the default key without a message. A key that the service refuses is tried once,
  // with no fall back to the default.
  const std::vector<Case> cases = {
      {"ctrl + alt + g", std::nullopt, {"unregister_all", "register <Control><Alt>g"}, ""},
      {"  ", std::nullopt, {"unregister_all", "register <Control><Alt>g"}, ""},
      {"ctrl+nope", std::nullopt, {"unregister_all"}, "Invalid show-app hotkey: ctrl+nope (Ctrl+Nope)\n"},
      // A stored key without a modifier is not grabbed: the default key is.
      {" a ",
       std::nullopt,
       {"unregister_all", "register <Control><Alt>g"},
       "Show-app hotkey ignored: A hot key needs Ctrl, Alt, Shift or Super: a\n"},
      {"F9", std::nullopt, {"unregister_all", "register F9"}, ""},
      {"Alt+K",
       "the key combination is taken",
       {"unregister_all", "register <Alt>k"},
       "Failed to register show-app hotkey 'Alt+K': the key combination is taken\n"},
  };
  for (const auto& c : cases) {
    FakeHotkeys keys;
    keys.fail_with = c.fail;
    std::ostringstream errors;
    register_show_app_hotkey(c.text, keys, errors);
    EXPECT_EQ(keys.calls, c.calls) << c.text;
    EXPECT_EQ(errors.str(), c.errors) << c.text;
  }
}

}  // namespace
}  // namespace dravelo
