/*
 * Checks the settings record kept in settings.json and the commands that answer or change it. The
 * SettingsFile tests call parse_settings_json, load_settings and save_settings directly; the
 * SettingsCommands tests go through a Host, or call apply_settings_update with an app that records
 * hot keys, and then load the file again to see what was stored. Keys are in snake case in the
 * file and in camel case in the commands. The field external_tools_version exists only in the file
 * and decides whether app_get_settings migrates the tool list.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <thread>

#include "commands/app/app_commands.hpp"
#include "commands/app/settings.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::Host;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The golden file is compared byte for byte, so changing a default or the layout means changing
// that file too, and it must not end with a newline.
std::string golden_defaults() {
  return read_text(fs::path(DRAVELO_SOURCE_DIR) / "tests/workspace/golden/default-settings.json");
}

// Copies kept aside and stray temporaries of a stored file.
std::vector<std::string> other_files(const fs::path& dir, const std::string& name) {
  // A name counts when it contains `name` anywhere, which finds copies with a suffix as well as
  // temporaries with a prefix. The order of a directory listing is unspecified, so callers check
  // the count before they look at the first element.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string file = e.path().filename().string();
    // The lock file beside a stored file stays for good.
    if (file != name && file != name + ".lock" && file.find(name) != std::string::npos) out.push_back(file);
  }
  return out;
}

TEST(SettingsFile, DefaultsAreWrittenInTheGoldenForm) {
  TempDir dir;
  ASSERT_TRUE(save_settings(dir.path(), default_settings()).ok());
  std::string text = read_text(dir / "settings.json");
  EXPECT_EQ(text, golden_defaults());
  EXPECT_NE(text.back(), '\n');
  // Loading what was just written has to give back an equal record, so no default may be lost or
  // altered on the way through the file.
  EXPECT_EQ(load_settings(dir.path()), default_settings());

  Settings d = default_settings();
  // Length and both ends are pinned here; a changed character in between would show in the golden
  // comparison above.
  EXPECT_EQ(d.kilo_base_url.size(), 22u);
  EXPECT_TRUE(d.kilo_base_url.starts_with("https://") && d.kilo_base_url.ends_with("/v1"));
  ASSERT_EQ(d.external_tools.size(), 5u);
  EXPECT_EQ(d.external_tools[3].args.at(0).size(), 68u);
}

TEST(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(load_settings(dir.path()), default_settings());
  // Loading has to answer defaults without leaving a file behind, so a mere read never fixes
  // today's defaults on disk.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST(SettingsFile, ReaderRules) {
  // An empty record is not quite the default one: a missing version reads as 0, which marks the
  // file for the tool migration, while the other missing fields take their defaults.
  Settings empty_file = default_settings();
  empty_file.external_tools_version = 0;
  Settings dark = empty_file;
  dark.theme = "dark";
  const std::string tool =
      R"({"id":"x","label":"X","enabled":true,"targets":[],"kind":"native","command":"x","args":[],"builtin":false})";

  struct Case {
    const char* name;
    std::string text;
    std::optional<Settings> expected;  // nullopt: the parse fails
  };
  // A width must be written as a plain whole number from 0 to 4294967295, so 256.0 and 1e2 fail
  // although their values are whole. A repeated key fails only if the record knows it; unknown
  // keys are skipped whatever they hold. An array is read by position, so ["dark"] sets the first
  // field, theme, and leaves the rest at their defaults. A positional tool has no such defaults:
  // seven values lack the eighth, builtin.
  std::vector<Case> cases = {
      {"empty object", "{}", empty_file},
      {"empty array", "[]", empty_file},
      {"white space around", " \t\r\n{}\n ", empty_file},
      {"theme only", R"({"theme":"dark"})", dark},
      {"positional theme", R"(["dark"])", dark},
      {"extra key with nested value", R"({"theme":"dark","later":{"a":[1,{"b":null}]}})", dark},
      {"repeated unknown key", R"({"x":1,"x":2,"theme":"dark"})", dark},
      {"negative width", R"({"sidebar_width":-1})", std::nullopt},
      {"fraction width", R"({"sidebar_width":256.5})", std::nullopt},
      {"fraction zero width", R"({"sidebar_width":256.0})", std::nullopt},
      {"exponent width", R"({"sidebar_width":1e2})", std::nullopt},
      {"too large width", R"({"sidebar_width":4294967296})", std::nullopt},
      {"null theme", R"({"theme":null})", std::nullopt},
      {"repeated theme", R"({"theme":"a","theme":"b"})", std::nullopt},
      {"boolean as text", R"({"minimize_to_tray":"true"})", std::nullopt},
      {"tool without builtin",
       R"({"external_tools":[{"id":"x","label":"X","enabled":true,"targets":[],"kind":"native","command":"x","args":[]}]})",
       std::nullopt},
      {"tool with repeated key",
       R"({"external_tools":[{"id":"x","id":"y","label":"X","enabled":true,"targets":[],"kind":"native","command":"x","args":[],"builtin":false}]})",
       std::nullopt},
      {"positional tool of 7", R"({"external_tools":[["x","X",true,[],"native","x",[]]]})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"trailing letter", "{}x", std::nullopt},
      {"second value", "{} {}", std::nullopt},
      {"not a record", "\"dark\"", std::nullopt},
  };
  // 26 values: one more than the record has.
  std::string too_long = "[\"a\"";
  for (int i = 1; i < 26; ++i) too_long += ",\"a\"";
  cases.push_back({"more than 25 values", too_long + "]", std::nullopt});

  for (const auto& c : cases) {
    auto parsed = parse_settings_json(c.text);
    // Leaves the loop body before `parsed` is dereferenced, as a failed parse holds an error and
    // no settings.
    if (!c.expected) {
      EXPECT_FALSE(parsed.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    EXPECT_EQ(*parsed, *c.expected) << c.name;
  }

  // Both forms of a tool may stand in one list. The positional one follows the key order of
  // `tool`: id, label, enabled, targets, kind, command, args, builtin, so ["repo"] in fourth place
  // lands in targets.
  auto with_tool =
      parse_settings_json(R"({"external_tools":[)" + tool + R"(,["y","Y",false,["repo"],"wsl","wsl",["a"],true]]})");
  ASSERT_TRUE(with_tool.ok()) << with_tool.error();
  ASSERT_EQ(with_tool->external_tools.size(), 2u);
  EXPECT_TRUE(with_tool->external_tools[0].enabled);
  EXPECT_EQ(with_tool->external_tools[1].targets, std::vector<std::string>{"repo"});
}

TEST(SettingsFile, EscapesAndEmptyToolList) {
  TempDir dir;
  Settings s = default_settings();
  s.external_tools.clear();
  // Mixes characters that must be escaped (tab, quote, backslash, control character) with some
  // that must not be (a slash and a two-byte UTF-8 letter).
  s.theme = "tab\there \xC3\xA9 \"q\" back\\slash /slash \x01";
  ASSERT_TRUE(save_settings(dir.path(), s).ok());
  std::string text = read_text(dir / "settings.json");
  EXPECT_NE(text.find(R"("theme": "tab\there )"
                      "\xC3\xA9"
                      R"( \"q\" back\\slash /slash \u0001")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"external_tools\": [],\n"), std::string::npos);
  // The empty tool list must come back empty. A list that is present but empty differs from a
  // missing key, which reads as the default tools.
  EXPECT_EQ(load_settings(dir.path()), s);
}

TEST(SettingsFile, UnreadableFileIsKeptAsideBeforeItIsReplaced) {
  TempDir dir;
  // The theme alone would be fine, but the negative width refuses the whole file, so the load
  // below gives the default theme and not "dark".
  write_text(dir / "settings.json", R"({"theme": "dark", "sidebar_width": -1})");
  EXPECT_EQ(load_settings(dir.path()), default_settings());
  EXPECT_TRUE(other_files(dir.path(), "settings.json").empty()) << "loading never writes";

  ASSERT_TRUE(save_settings(dir.path(), default_settings()).ok());
  auto kept = other_files(dir.path(), "settings.json");
  // The copy is made by the save, at the moment the unreadable content would otherwise be lost.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("settings.json.corrupt-")) << kept[0];
  EXPECT_EQ(read_text(dir / kept[0]), R"({"theme": "dark", "sidebar_width": -1})");

  // A readable file is simply replaced.
  ASSERT_TRUE(save_settings(dir.path(), default_settings()).ok());
  // Still the one copy from before: the second save found a file it could read and kept nothing
  // aside.
  EXPECT_EQ(other_files(dir.path(), "settings.json").size(), 1u);
}

TEST(SettingsFile, FailedWriteLeavesTheOldFileIntact) {
  TempDir dir;
  Settings old = default_settings();
  old.theme = "dark";
  ASSERT_TRUE(save_settings(dir.path(), old).ok());
  std::string before = read_text(dir / "settings.json");

  // A file-size limit makes the write of the new content fail part-way.
  struct sigaction ignore {
  }, previous{};
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit fails with EFBIG instead, which save_settings can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
  // limit, but could not undo a lowered hard limit. The settings text is longer than 100 bytes, so
  // the write stops part-way.
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  Settings next = default_settings();
  auto st = save_settings(dir.path(), next);
  // The limit holds for the whole process, so it is lifted before any assertion can return early
  // or print to a file. It goes before the signal action is restored, so that at no time does the
  // limit meet the default action.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File too large (os error 27)");
  // The old content has to survive in full, and the next check wants the half-written temporary
  // gone as well.
  EXPECT_EQ(read_text(dir / "settings.json"), before);
  EXPECT_TRUE(other_files(dir.path(), "settings.json").empty());
}

// ---- commands ----

TEST(SettingsCommands, FirstStartAnswersDefaultsWithoutWriting) {
  Host host;
  auto a = host.invoke("app_get_settings");
  ASSERT_TRUE(a.ok) << a.error;
  // The record has 25 values and the answer leaves out externalToolsVersion, which makes 24.
  EXPECT_EQ(a.value.size(), 24u);
  EXPECT_FALSE(a.value.contains("externalToolsVersion"));
  EXPECT_EQ(a.value["backgroundFetchIntervalMin"], 15);
  EXPECT_EQ(a.value["externalTools"].size(), 5u);
  EXPECT_EQ(a.value["externalTools"][0]["enabled"], false);
  EXPECT_EQ(a.value.begin().key(), "aiModel");
  EXPECT_FALSE(fs::exists(host.data_dir() / "settings.json"));
}

TEST(SettingsCommands, ExternalToolsMigration) {
  struct Case {
    const char* name;
    std::string file;
    size_t tools;        // tools in the answer
    bool first_enabled;  // enabled flag of the first tool
    bool writes;         // the file is rewritten
  };
  // Enabled in the file, so an answer of false can only come from the migration.
  const std::string user_tool =
      R"({"id":"mine","label":"Mine","enabled":true,"targets":["repo"],"kind":"native","command":"m","args":[],"builtin":false})";
  // Version 0, or no version, triggers the migration: an empty or missing list becomes the five
  // default tools, while a user's own list is kept but its enabled tool is switched off. From
  // version 1 on the list is taken as it is, so an empty one stays empty and an enabled tool stays
  // enabled.
  std::vector<Case> cases = {
      {"only a theme", R"({"theme":"dark"})", 5, false, true},
      {"old file with a user tool", R"({"external_tools":[)" + user_tool + "]}", 1, false, true},
      {"version 0 and no tools", R"({"external_tools":[],"external_tools_version":0})", 5, false, true},
      {"version 1 and no tools", R"({"external_tools":[],"external_tools_version":1})", 0, false, false},
      {"version 1 keeps an enabled tool", R"({"external_tools":[)" + user_tool + R"(],"external_tools_version":1})", 1,
       true, false},
  };
  for (const auto& c : cases) {
    Host host;
    write_text(host.data_dir() / "settings.json", c.file);
    auto a = host.invoke("app_get_settings");
    ASSERT_TRUE(a.ok) << c.name;
    ASSERT_EQ(a.value["externalTools"].size(), c.tools) << c.name;
    // The case that expects no tools has no first entry to look at.
    if (c.tools) {
      EXPECT_EQ(a.value["externalTools"][0]["enabled"], c.first_enabled) << c.name;
    }
    std::string stored = read_text(host.data_dir() / "settings.json");
    if (!c.writes) {
      // Comparing the raw text shows that the file was not even rewritten in another layout.
      EXPECT_EQ(stored, c.file) << c.name;
      continue;
    }
    auto reread = parse_settings_json(stored);
    ASSERT_TRUE(reread.ok()) << c.name;
    // The stored version is what stops the next read from migrating again and switching off tools
    // the user has enabled since.
    EXPECT_EQ(reread->external_tools_version, 1u) << c.name;
    EXPECT_EQ(reread->external_tools.size(), c.tools) << c.name;
  }
}

TEST(SettingsCommands, ShellChoices) {
  struct Case {
    json args;
    std::string shell;
    std::string shell_path;
    std::string pwsh_path;
  };
  // The shell name is trimmed and compared without regard to case. A value that looks like a
  // program, by its slashes or by an .exe ending in any case, becomes "custom" with the value as
  // its path; other unknown names such as "bash" fall back to "powershell". A separate
  // terminalShellPath wins over a path given as the shell, so "C:\\a\\x.exe" with " D:\\b\\y.exe "
  // stores the trimmed second one. The move to the pwsh field happens only while that field is
  // empty: "/a" and "/b" both stay.
  std::vector<Case> cases = {
      {{{"terminalShell", "  PWSH \t"}}, "pwsh", "", ""},
      {{{"terminalShell", "C:\\Tools\\nu.exe"}}, "custom", "C:\\Tools\\nu.exe", ""},
      {{{"terminalShell", "/usr/bin/fish"}}, "custom", "/usr/bin/fish", ""},
      {{{"terminalShell", "Nu.EXE"}}, "custom", "Nu.EXE", ""},
      {{{"terminalShell", "bash"}}, "powershell", "", ""},
      {{{"terminalShell", ""}}, "powershell", "", ""},
      {{{"terminalShell", "Custom"}}, "custom", "", ""},
      {{{"terminalShell", "C:\\a\\x.exe"}, {"terminalShellPath", " D:\\b\\y.exe "}}, "custom", "D:\\b\\y.exe", ""},
      // A pwsh path kept in the general path field moves to its own field.
      {{{"terminalShell", "pwsh"}, {"terminalShellPath", "/opt/pwsh/pwsh"}}, "pwsh", "", "/opt/pwsh/pwsh"},
      {{{"terminalShell", "pwsh"}, {"terminalShellPath", "/a"}, {"terminalPwshPath", "/b"}}, "pwsh", "/a", "/b"},
      {{{"terminalShell", "pwsh"}, {"terminalShellPath", "   "}}, "pwsh", "", ""},
  };
  for (const auto& c : cases) {
    // A new host for each case, since a path stored by one case would otherwise carry over into
    // the next.
    Host host;
    auto a = host.invoke("app_set_settings", c.args);
    ASSERT_TRUE(a.ok) << c.args << a.error;
    Settings s = load_settings(host.data_dir());
    EXPECT_EQ(s.terminal_shell, c.shell) << c.args;
    EXPECT_EQ(s.terminal_shell_path, c.shell_path) << c.args;
    EXPECT_EQ(s.terminal_pwsh_path, c.pwsh_path) << c.args;
  }
}

TEST(SettingsCommands, StoredPwshPathIsMovedByAnyReadOrUpdate) {
  for (const char* command : {"app_get_settings", "app_set_settings"}) {
    Host host;
    // Version 1 rules out the tool migration, so it cannot be the reason that app_get_settings
    // changes this file.
    write_text(host.data_dir() / "settings.json",
               R"({"terminal_shell":"pwsh","terminal_shell_path":"/opt/pwsh","external_tools_version":1})");
    // The update names only the theme, so the path has to move without any shell argument being
    // given.
    json args = std::string(command) == "app_set_settings" ? json{{"theme", "light"}} : json::object();
    ASSERT_TRUE(host.invoke(command, args).ok);
    Settings s = load_settings(host.data_dir());
    EXPECT_EQ(s.terminal_pwsh_path, "/opt/pwsh") << command;
    EXPECT_EQ(s.terminal_shell_path, "") << command;
  }
}

TEST(SettingsCommands, IntervalClampAndUnclampedWidths) {
  Host host;
  // Updates are held to 5 through 120: 4 becomes 5, both limits pass unchanged, and 121 as well as
  // the largest u32 become 120.
  for (auto [given, stored] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 5}, {4, 5}, {5, 5}, {60, 60}, {120, 120}, {121, 120}, {4294967295u, 120}}) {
    ASSERT_TRUE(host.invoke("app_set_settings", {{"backgroundFetchIntervalMin", given}}).ok);
    EXPECT_EQ(load_settings(host.data_dir()).background_fetch_interval_min, stored) << given;
  }
  ASSERT_TRUE(host.invoke("app_set_settings", {{"sidebarWidth", 10}}).ok);
  // Widths have no such range; 10 is stored as given.
  EXPECT_EQ(load_settings(host.data_dir()).sidebar_width, 10u);

  // An out-of-range interval already in the file is answered as it is.
  Settings s = load_settings(host.data_dir());
  // save_settings does not clamp, which is how 500 gets into the file. The read does not clamp
  // either, so the limits apply only to a value given in an update.
  s.background_fetch_interval_min = 500;
  ASSERT_TRUE(save_settings(host.data_dir(), s).ok());
  EXPECT_EQ(host.invoke("app_get_settings").value["backgroundFetchIntervalMin"], 500);
}

TEST(SettingsCommands, BadArgumentsChangeNothing) {
  Host host;
  ASSERT_TRUE(host.invoke("app_set_theme", {{"theme", "dark"}}).ok);
  std::string before = read_text(host.data_dir() / "settings.json");
  struct Case {
    json args;
    std::string error;
  };
  // Each case pairs a valid new theme with one bad argument. The file must still say "dark"
  // afterwards, so all arguments have to be checked before the first is applied.
  std::vector<Case> cases = {
      {{{"theme", "light"}, {"sidebarWidth", 256.5}},
       "invalid args `sidebarWidth` for command `app_set_settings`: invalid type: floating point `256.5`, expected u32"},
      {{{"theme", "light"}, {"sidebarWidth", -1}},
       "invalid args `sidebarWidth` for command `app_set_settings`: invalid value: integer `-1`, expected u32"},
      {{{"theme", "light"},
        {"externalTools", json::array({{{"id", "x"},
                                        {"label", "X"},
                                        {"enabled", true},
                                        {"targets", json::array()},
                                        {"kind", "native"},
                                        {"command", "x"},
                                        {"args", json::array()}}})}},
       "invalid args `externalTools` for command `app_set_settings`: missing field `builtin`"},
      {{{"theme", "light"}, {"externalTools", "none"}},
       "invalid args `externalTools` for command `app_set_settings`: invalid type: string \"none\", expected a "
       "sequence"},
  };
  for (const auto& c : cases) {
    auto a = host.invoke("app_set_settings", c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(read_text(host.data_dir() / "settings.json"), before);
  }
  // The theme is optional for app_set_settings, but app_set_theme requires it.
  auto missing = host.invoke("app_set_theme", json::object());
  EXPECT_EQ(missing.error,
            "invalid args `theme` for command `app_set_theme`: command app_set_theme missing required key theme");
}

TEST(SettingsCommands, UpdatesApplyOnlyGivenFields) {
  Host host;
  json tools = json::array({{{"id", "t"},
                             {"label", "T"},
                             {"enabled", true},
                             {"targets", {"file"}},
                             {"kind", "native"},
                             {"command", "t"},
                             {"args", {"{fileName}"}},
                             {"builtin", false}}});
  // The fields differ in how they treat blanks: theme and lastSeenWhatsNewVersion are stored
  // exactly as given, defaultCloneDir is trimmed, and a blank hot key goes back to its default. A
  // null counts as not given, so desktopNotifications keeps its default of true. The tool list
  // replaces the stored one as a whole.
  auto a = host.invoke("app_set_settings", {{"theme", " Dark "},
                                            {"aiModel", "m"},
                                            {"minimizeToTray", true},
                                            {"hotkeyShowApp", "   "},
                                            {"hotkeyCommandPalette", ""},
                                            {"defaultCloneDir", "  /home/u/src "},
                                            {"lastSeenWhatsNewVersion", " 1.2 "},
                                            {"desktopNotifications", nullptr},
                                            {"externalTools", tools}});
  ASSERT_TRUE(a.ok) << a.error;
  Settings s = load_settings(host.data_dir());
  EXPECT_EQ(s.theme, " Dark ");
  EXPECT_EQ(s.ai_model, "m");
  EXPECT_TRUE(s.minimize_to_tray);
  EXPECT_EQ(s.hotkey_show_app, "Ctrl+Alt+G");
  EXPECT_EQ(s.hotkey_command_palette, "Ctrl+Shift+P");
  EXPECT_EQ(s.default_clone_dir, "/home/u/src");
  EXPECT_EQ(s.last_seen_whats_new_version, " 1.2 ");
  EXPECT_TRUE(s.desktop_notifications);
  ASSERT_EQ(s.external_tools.size(), 1u);
  EXPECT_EQ(s.external_tools[0].args, std::vector<std::string>{"{fileName}"});
  EXPECT_EQ(s.external_tools_version, 1u);

  // An update never runs the migration: a version-0 file stays version 0.
  write_text(host.data_dir() / "settings.json", R"({"external_tools":[]})");
  ASSERT_TRUE(host.invoke("app_set_settings", {{"theme", "x"}}).ok);
  EXPECT_EQ(load_settings(host.data_dir()).external_tools_version, 0u);
  EXPECT_TRUE(load_settings(host.data_dir()).external_tools.empty());
  // It is the read that migrates: the empty list at version 0, left alone by the update, now
  // becomes the five default tools.
  EXPECT_EQ(host.invoke("app_get_settings").value["externalTools"].size(), 5u);
}

// Notes each hot key it is asked to register and then fails. The updates in the tests still have
// to succeed, which shows that a failed registration does not fail the update.
class HotkeyApp : public RecordingApp {
 public:
  std::vector<std::string> registered;
  Status reregister_show_app_hotkey(const std::string& hotkey) override {
    registered.push_back(hotkey);
    return err("registration failures stay with the shell");
  }
};

TEST(SettingsCommands, HotkeyIsReRegisteredOnlyWhenChanged) {
  TempDir dir;
  HotkeyApp app;
  SettingsUpdate same;
  // Trimmed, this equals the default in force while no file exists, so there is no change to
  // register.
  same.hotkey_show_app = " Ctrl+Alt+G ";
  ASSERT_TRUE(apply_settings_update(app, dir.path(), same).ok());
  EXPECT_TRUE(app.registered.empty());

  SettingsUpdate other;
  other.hotkey_show_app = "Ctrl+Shift+K";
  ASSERT_TRUE(apply_settings_update(app, dir.path(), other).ok());
  EXPECT_EQ(app.registered, std::vector<std::string>{"Ctrl+Shift+K"});

  // Blank against a stored key counts as a change back to the default.
  SettingsUpdate blank;
  // The stored key is Ctrl+Shift+K at this point, and blank stands for the default Ctrl+Alt+G, so
  // the key really changes.
  blank.hotkey_show_app = " ";
  ASSERT_TRUE(apply_settings_update(app, dir.path(), blank).ok());
  EXPECT_EQ(app.registered.back(), "Ctrl+Alt+G");

  // A failed save registers nothing.
  TempDir other_dir;
  write_text(other_dir / "file", "x");
  SettingsUpdate change;
  change.hotkey_show_app = "Ctrl+Alt+J";
  // The directory argument is a regular file, so the save fails. The count staying at 2 shows that
  // registration comes after a successful save; the other way round, the shell would hold a key
  // that the settings do not.
  auto st = apply_settings_update(app, other_dir / "file", change);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Not a directory (os error 20)");
  EXPECT_EQ(app.registered.size(), 2u);
}

TEST(SettingsCommands, ShowAppHotkeyWithoutModifierIsRefused) {
  TempDir dir;
  HotkeyApp app;
  // " Space " shows that the check runs on the trimmed key and that the message quotes it trimmed.
  for (const char* key : {"A", " Space ", "9"}) {
    SettingsUpdate u;
    u.hotkey_show_app = key;
    u.theme = "dark";
    auto st = apply_settings_update(app, dir.path(), u);
    ASSERT_FALSE(st.ok()) << key;
    EXPECT_EQ(st.error(), "A hot key needs Ctrl, Alt, Shift or Super: " + trim(key));
  }
  // Nothing of a refused update is stored or grabbed.
  EXPECT_EQ(load_settings(dir.path()).hotkey_show_app, "Ctrl+Alt+G");
  // Each refused update also carried the theme "dark", so a half-applied update would show here.
  EXPECT_EQ(load_settings(dir.path()).theme, "system");
  EXPECT_TRUE(app.registered.empty());
  // A function key passes without a modifier, and Shift alone is enough for a letter. Each key
  // differs from the one stored before it, so each is registered once, in this order.
  for (const char* key : {"F8", "Shift+A", "Super+Space"}) {
    SettingsUpdate u;
    u.hotkey_show_app = key;
    EXPECT_TRUE(apply_settings_update(app, dir.path(), u).ok()) << key;
  }
  EXPECT_EQ(app.registered, (std::vector<std::string>{"F8", "Shift+A", "Super+Space"}));
}

TEST(SettingsCommands, ThemeCommands) {
  Host host;
  EXPECT_EQ(host.invoke("app_get_theme").value, (json{{"theme", "system"}}));
  // Theme names are not checked against a list; an unknown one is stored and answered unchanged.
  ASSERT_TRUE(host.invoke("app_set_theme", {{"theme", "no-such-theme"}}).ok);
  EXPECT_EQ(host.invoke("app_get_theme").value, (json{{"theme", "no-such-theme"}}));
}

TEST(SettingsCommands, SaveIntoAFolderUnderARegularFileAnswersTheOsText) {
  TempDir dir;
  write_text(dir / "file", "x");
  Host host(dir / "file" / "data");
  auto a = host.invoke("app_set_theme", {{"theme", "dark"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Not a directory (os error 20)");
  EXPECT_TRUE(host.invoke("app_get_settings").ok);  // save failures of the read are ignored
}

// Each update loads the whole record, changes one field and saves the record again. Unless these
// steps exclude one another, a width update could write back an older theme. Each field has a
// single writer that counts upwards, so the last values must be 40 and "t40".
TEST(SettingsCommands, ConcurrentUpdatesOfDifferentFieldsAllSurvive) {
  Host host;
  constexpr int kRounds = 40;
  std::thread widths([&] {
    // ASSERT_TRUE returns only from the lambda it stands in. The thread then ends early, and the
    // joins below still complete.
    for (int i = 1; i <= kRounds; ++i) ASSERT_TRUE(host.invoke("app_set_settings", {{"sidebarWidth", i}}).ok);
  });
  std::thread themes([&] {
    for (int i = 1; i <= kRounds; ++i)
      ASSERT_TRUE(host.invoke("app_set_theme", {{"theme", "t" + std::to_string(i)}}).ok);
  });
  // Reads run against the updates, as each must get an answer while the file is being replaced.
  std::thread reads([&] {
    for (int i = 1; i <= kRounds; ++i) ASSERT_TRUE(host.invoke("app_get_settings").ok);
  });
  widths.join();
  themes.join();
  reads.join();
  Settings s = load_settings(host.data_dir());
  EXPECT_EQ(s.sidebar_width, static_cast<uint32_t>(kRounds));
  EXPECT_EQ(s.theme, "t" + std::to_string(kRounds));
  // A copy kept aside would mean that a save had met a file it could not read, for example a
  // half-written one.
  EXPECT_TRUE(other_files(host.data_dir(), "settings.json").empty());
}

}  // namespace
}  // namespace dravelo
