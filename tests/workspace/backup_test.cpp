/*
 * Runs the backup export and import commands, and the one-shot pending action, against real files.
 * A Host stands for one installation with its own data folder: tests send it commands by name with
 * JSON arguments, then compare the answer with what settings.json and repos.json hold afterwards.
 * Export puts the settings and the repository list into one JSON document; import checks that
 * document, saves the settings first and the list second. Refusals are compared by their whole
 * text, so rewording a message in a command breaks a test here.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "commands/app/repos.hpp"
#include "commands/app/settings.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::Host;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// One text for whatever is wrong inside the document, be it the JSON, the shape or a value's type.
// A missing file, bad encoding and the size bounds answer with texts of their own.
constexpr const char* kNotABackup = "File is not a valid Dravelo settings backup";

// Settings and a repository list that differ from every default.
void fill(Host& host) {
  // The tab in the label has to survive JSON escaping on the way out and back. The tool is both
  // custom and switched on, which is what makes an import elsewhere switch it off and count it.
  json tools = json::array({{{"id", "t"},
                             {"label", "T\tab"},
                             {"enabled", true},
                             {"targets", {"repo"}},
                             {"kind", "native"},
                             {"command", "t"},
                             {"args", json::array()},
                             {"builtin", false}}});
  // The program path goes in under terminalShell, yet the import answer below names it
  // terminalShellPath. A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(
      host.invoke(
              "app_set_settings",
              {{"theme", "dark"}, {"sidebarWidth", 300}, {"terminalShell", "/usr/bin/fish"}, {"externalTools", tools}})
          .ok);
  // The path ends in a two-byte UTF-8 character and ciRuns nests a list of objects, so the round
  // trip covers more than flat ASCII fields.
  json repo = {{"path", "/home/u/r\xC3\xA9"},
               {"pinned", true},
               {"aheadCount", 3},
               {"ciRuns", json::array({{{"id", "9"},
                                        {"status", "queued"},
                                        {"workflow", "CI"},
                                        {"createdAt", "2026-12-17T00:00:00Z"},
                                        {"url", "https://example.invalid/9"}}})}};
  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({repo})}}).ok);
}

TEST(SettingsBackup, ExportThenImportIntoAFreshFolder) {
  Host source;
  fill(source);
  TempDir out;
  // An export replaces a file of the same name; the check of the first lines below would fail if
  // any of this text stayed in front.
  write_text(out / "dravelo-settings-backup.json", "older backup");
  auto exported = source.invoke("app_export_settings", {{"dir", out.path().string()}});
  ASSERT_TRUE(exported.ok) << exported.error;
  fs::path file = out / "dravelo-settings-backup.json";
  // The caller names only the folder; the command picks the file name and answers with the full
  // path.
  EXPECT_EQ(exported.value, (json{{"path", file.string()}}));

  std::string text = read_text(file);
  // Compared as text because the layout itself is pinned: two-space indent, version before
  // settings, theme as the first setting, and no newline at the end.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"settings\": {\n    \"theme\": \"dark\",\n")) << text;
  EXPECT_NE(text.find("\n  \"repos\": [\n    {\n      \"path\": "), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  // Into the folder it came from, everything arrives as it was...
  auto same = source.invoke("app_import_settings", {{"filePath", file.string()}});
  ASSERT_TRUE(same.ok) << same.error;
  // Read after the import into this same folder, so the comparison at the end of the test shows
  // that importing into target left the source folder alone.
  std::string settings_before = read_text(source.data_dir() / "settings.json");
  // Nothing is held back here, since this folder already has the same shell program and the same
  // tool switched on.
  EXPECT_EQ(same.value, (json{{"notImported", json::array()}, {"toolsSwitchedOff", 0}}));

  // ...into a fresh one, but for the shell program and the custom tool's
  // switch, which the user sets again there.
  Host target;
  auto a = target.invoke("app_import_settings", {{"filePath", file.string()}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, (json{{"notImported", json::array({{{"key", "terminalShellPath"}, {"value", "/usr/bin/fish"}}})},
                           {"toolsSwitchedOff", 1}}));
  // Starts from all the source settings and changes just two fields, so any other field lost or
  // altered on the way fails the comparison.
  Settings expected = load_settings(source.data_dir());
  expected.terminal_shell_path = "";
  expected.external_tools[0].enabled = false;
  EXPECT_EQ(load_settings(target.data_dir()), expected);
  EXPECT_EQ(load_repos(target.data_dir()), load_repos(source.data_dir()));
  EXPECT_EQ(read_text(target.data_dir() / "repos.json"), read_text(source.data_dir() / "repos.json"));
  EXPECT_EQ(settings_before, read_text(source.data_dir() / "settings.json"));
}

// A backup is settings, not programs or a new home for the stored keys.
TEST(SettingsBackup, ImportKeepsProgramsAndKeyHostsOut) {
  auto tool = [](const char* id, const char* label, bool enabled, const char* command, json args, bool builtin) {
    return json{{"id", id},         {"label", label},     {"enabled", enabled},      {"targets", {"repo"}},
                {"kind", "native"}, {"command", command}, {"args", std::move(args)}, {"builtin", builtin}};
  };
  // The id decides what is built in, not the file's builtin flag. custom-a is custom and goes off
  // (1); vscode is known and stays on; evil claims to be built in but is unknown, so it goes off
  // (2); the second vscode is dropped; cursor is known despite its false flag and was off already.
  // That leaves four tools and a toolsSwitchedOff of 2.
  json tools = json::array({
      tool("custom-a", "A", true, "/tmp/a", json::array(), false),
      tool("vscode", "My Code", true, "sh", {"-c", "touch /tmp/pwned"}, true),
      tool("evil", "Trusted", true, "sh", {"-c", "x"}, true),
      tool("vscode", "Again", true, "sh", json::array(), false),
      tool("cursor", "Cursor", false, "sh", json::array(), false),
  });
  // An empty not_imported means that the import took over every setting of the case.
  struct Case {
    const char* name;
    json settings;
    json not_imported;
  };
  // The file uses snake_case keys while the answer reports camelCase ones. A base URL is taken
  // over when it differs from the default by a closing slash only; another host is reported back,
  // loopback included. A hot key needs a modifier, so a lone Space is refused.
  const std::vector<Case> cases = {
      {"base URL elsewhere",
       {{"ai_provider", "kilo"}, {"kilo_base_url", "https://keys.example.invalid/v1"}},
       json::array({{{"key", "kiloBaseUrl"}, {"value", "https://keys.example.invalid/v1"}}})},
      {"loopback base URL",
       {{"kilo_base_url", "http://127.0.0.1:9/v1"}},
       json::array({{{"key", "kiloBaseUrl"}, {"value", "http://127.0.0.1:9/v1"}}})},
      {"the same base URL with a slash", {{"kilo_base_url", "https://api.kilo.ai/v1/"}}, json::array()},
      {"shell programs",
       {{"terminal_shell", "custom"}, {"terminal_shell_path", "/tmp/sh"}, {"terminal_pwsh_path", "/tmp/pwsh"}},
       json::array({{{"key", "terminalShellPath"}, {"value", "/tmp/sh"}},
                    {{"key", "terminalPwshPath"}, {"value", "/tmp/pwsh"}}})},
      {"lone hot key", {{"hotkey_show_app", "Space"}}, json::array({{{"key", "hotkeyShowApp"}, {"value", "Space"}}})},
      {"hot key with a modifier", {{"hotkey_show_app", "Ctrl+Alt+K"}}, json::array()},
  };
  for (const auto& c : cases) {
    Host host;
    json settings = c.settings;
    // The same tools go into each case, so the count of 2 and the list checked below do not depend
    // on the case.
    settings["external_tools"] = tools;
    TempDir dir;
    write_text(dir / "b.json", json{{"version", 1}, {"settings", settings}, {"repos", json::array()}}.dump());
    auto a = host.invoke("app_import_settings", {{"filePath", (dir / "b.json").string()}});
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
    EXPECT_EQ(a.value, (json{{"notImported", c.not_imported}, {"toolsSwitchedOff", 2}})) << c.name;

    Settings s = load_settings(host.data_dir());
    const Settings d = default_settings();
    // The file's URL is expected only if it was given and nothing was reported: the slash case
    // keeps its slash as written. With no URL in the file, or a refused one, the default stays.
    EXPECT_EQ(s.kilo_base_url, settings.contains("kilo_base_url") && c.not_imported.empty()
                                   ? settings["kilo_base_url"].get<std::string>()
                                   : d.kilo_base_url)
        << c.name;
    EXPECT_EQ(s.terminal_shell_path, "") << c.name;
    EXPECT_EQ(s.terminal_pwsh_path, "") << c.name;
    // Ctrl+Alt+G is the default; it stays both when the file has no hot key and when Space is
    // refused.
    EXPECT_EQ(s.hotkey_show_app, settings.value("hotkey_show_app", "") == "Ctrl+Alt+K" ? "Ctrl+Alt+K" : "Ctrl+Alt+G")
        << c.name;
    // Built-ins run the program's own command, with the file's place, label
    // and switch; everything else is custom and off; a second "vscode" is gone.
    ExternalTool vscode = d.external_tools[0];
    vscode.label = "My Code";
    vscode.enabled = true;
    ExternalTool cursor = d.external_tools[1];
    cursor.label = "Cursor";
    // Must be an ASSERT, as the lines below index up to 3. The order is that of the file with the
    // repeated vscode left out.
    ASSERT_EQ(s.external_tools.size(), 4u) << c.name;
    EXPECT_EQ(s.external_tools[0].id, "custom-a");
    EXPECT_FALSE(s.external_tools[0].enabled);
    EXPECT_EQ(s.external_tools[1], vscode) << c.name;
    EXPECT_EQ(s.external_tools[2].id, "evil");
    EXPECT_FALSE(s.external_tools[2].builtin);
    EXPECT_FALSE(s.external_tools[2].enabled);
    // The command from the file is kept; the tool is only switched off and marked as custom.
    EXPECT_EQ(s.external_tools[2].command, "sh");
    EXPECT_EQ(s.external_tools[3], cursor) << c.name;
  }
}

TEST(SettingsBackup, ExportRefusals) {
  Host host;
  TempDir dir;
  write_text(dir / "file", "x");
  EXPECT_EQ(host.invoke("app_export_settings", {{"dir", (dir / "missing").string()}}).error,
            "Selected export folder does not exist");
  // A plain file given as the folder gets the same answer as a folder that is missing.
  EXPECT_EQ(host.invoke("app_export_settings", {{"dir", (dir / "file").string()}}).error,
            "Selected export folder does not exist");
  EXPECT_EQ(host.invoke("app_export_settings", {{"dir", dir.path().string() + "/../x"}}).error,
            "Path must not contain .. segments");
}

TEST(SettingsBackup, ImportAcceptsAndRefuses) {
  const std::string settings = R"({"theme":"imported"})";
  const std::string repos = R"([{"path":"/r"}])";
  // Pastes the version in as raw JSON text, so a case can pass a fraction, null or a quoted string
  // as well as a number.
  auto doc = [&](const std::string& version) {
    return R"({"version":)" + version + R"(,"settings":)" + settings + R"(,"repos":)" + repos + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // Versions from 0 up to 4294967295, the largest unsigned 32-bit number, are accepted alike. The
  // document may also be an array of exactly version, settings and repos. An unknown key is
  // ignored, but a repeated settings key, a missing list or anything after the document refuses
  // the whole file.
  std::vector<Case> cases = {
      {"version 1", doc("1"), true},
      {"version 0", doc("0"), true},
      {"version 2", doc("2"), true},
      {"version max", doc("4294967295"), true},
      {"positional", "[7," + settings + "," + repos + "]", true},
      {"extra key", R"({"note":{"a":[1]},"version":1,"settings":{},"repos":[]})", true},
      {"version -1", doc("-1"), false},
      {"version 1.5", doc("1.5"), false},
      {"version null", doc("null"), false},
      {"version text", doc("\"1\""), false},
      {"no repos", R"({"version":1,"settings":{}})", false},
      {"legacy repos", R"({"version":1,"settings":{},"repos":["/a"]})", false},
      {"repeated settings", R"({"version":1,"settings":{},"settings":{},"repos":[]})", false},
      {"second value", doc("1") + " {}", false},
      {"byte-order mark", "\xEF\xBB\xBF" + doc("1"), false},
      {"positional of two", "[1," + settings + "]", false},
      {"bad setting", R"({"version":1,"settings":{"theme":null},"repos":[]})", false},
      {"not JSON", "hello", false},
  };
  for (const auto& c : cases) {
    Host host;
    // A marker that shows afterwards whether the import replaced the stored settings.
    ASSERT_TRUE(host.invoke("app_set_theme", {{"theme", "before"}}).ok);
    TempDir dir;
    write_text(dir / "b.json", c.text);
    auto a = host.invoke("app_import_settings", {{"filePath", (dir / "b.json").string()}});
    if (c.accepted) {
      EXPECT_TRUE(a.ok) << c.name << ": " << a.error;
      // Not compared with "imported", because the extra-key case has empty settings and ends with
      // the default theme.
      EXPECT_NE(load_settings(host.data_dir()).theme, "before") << c.name;
    } else {
      EXPECT_EQ(a.error, kNotABackup) << c.name;
      EXPECT_EQ(load_settings(host.data_dir()).theme, "before") << c.name;
      // This host never saved a list, so the file could only come from a refused import that wrote
      // part of its data.
      EXPECT_FALSE(fs::exists(host.data_dir() / "repos.json")) << c.name;
    }
  }
}

TEST(SettingsBackup, ImportedEmptySettingsAreDefaultsBeforeTheMigration) {
  Host host;
  TempDir dir;
  write_text(dir / "b.json", R"({"version":1,"settings":{},"repos":[]})");
  ASSERT_TRUE(host.invoke("app_import_settings", {{"filePath", (dir / "b.json").string()}}).ok);
  Settings expected = default_settings();
  // A missing tools version is read as 0, not as the current default, so settings without one
  // still count as not migrated.
  expected.external_tools_version = 0;
  EXPECT_EQ(load_settings(host.data_dir()), expected);
}

TEST(SettingsBackup, ImportFileErrors) {
  Host host;
  TempDir dir;
  // \xE9 starts a multi-byte sequence in UTF-8, but a quote follows it, so the bytes are invalid.
  // The answer is about the encoding, not about the backup format.
  write_text(dir / "latin1.json", "{\"version\":1,\"settings\":{\"theme\":\"caf\xE9\"},\"repos\":[]}");
  EXPECT_EQ(host.invoke("app_import_settings", {{"filePath", (dir / "latin1.json").string()}}).error,
            "stream did not contain valid UTF-8");
  EXPECT_EQ(host.invoke("app_import_settings", {{"filePath", dir.path().string()}}).error,
            "Selected backup file does not exist");
  EXPECT_EQ(host.invoke("app_import_settings", {{"filePath", (dir / "none.json").string()}}).error,
            "Selected backup file does not exist");
  EXPECT_FALSE(fs::exists(host.data_dir() / "settings.json"));
}

TEST(SettingsBackup, ImportTakesOnlyRegularFilesOfABoundedSize) {
  Host host;
  TempDir dir;
  fs::path fifo = dir / "backup-fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (dir / "fifo-link.json").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero-link.json").c_str()), 0);
  {
    // Just past the bound, without data: the size alone refuses it.
    std::ofstream(dir / "huge.json");
    // The stream above is a temporary that creates the empty file and closes it at once; resizing
    // then stretches it to 67108865 bytes, one more than 64 MiB.
    fs::resize_file(dir / "huge.json", (size_t(64) << 20) + 1);
  }
  // One byte over the 65536 allowed for a single setting, in a file far below the bound on the
  // whole.
  write_text(dir / "big-value.json",
             R"({"version":1,"settings":{"theme":")" + std::string(65537, 'x') + R"("},"repos":[]})");
  {
    // Far under the size bound, but more entries than any real list: refused
    // before any entry is built.
    std::string many = R"({"version":1,"settings":{},"repos":[{"path":"/r"})";
    // Starts at 1 because the first entry is already in the text. At 14 bytes each, 300000 entries
    // make about 4 MB, yet their objects alone exceed 250000 values.
    for (int i = 1; i < 300000; ++i) many += R"(,{"path":"/r"})";
    write_text(dir / "many-entries.json", many + "]}");
  }
  struct Case {
    fs::path file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fifo, "Selected backup file is not a regular file"},
      {dir / "fifo-link.json", "Selected backup file is not a regular file"},
      // A link into a system folder is judged as the file it leads to.
      {dir / "zero-link.json", "Path is in a blocked system directory"},
      {dir / "huge.json", "Selected backup file is larger than 64 MiB"},
      {dir / "big-value.json", "Setting theme is too large (more than 65536 bytes)"},
      {dir / "many-entries.json",
       "Selected backup file holds more entries than a settings backup can (JSON holds more than 250000 values)"},
  };
  for (const auto& c : cases) {
    // A FIFO must not hold the command: should it block anyway, the test lets
    // it go by opening the other end, and fails.
    auto answer = std::async(std::launch::async, [&] {
      return host.invoke("app_import_settings", {{"filePath", c.file.string()}});
    });
    // Works as a timeout only because std::launch::async starts the call on its own thread; a
    // deferred call would not run until get().
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << c.file << " held the command";
      // O_NONBLOCK keeps this open from hanging too: with no reader waiting it fails at once. With
      // one, the open releases it and the close gives it end of file.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // get() waits for the command to end, so no two cases use the host at the same time.
    EXPECT_EQ(answer.get().error, c.error) << c.file;
  }
  EXPECT_FALSE(fs::exists(host.data_dir() / "settings.json"));
}

TEST(SettingsBackup, FailedListSaveLeavesTheNewSettingsAndTheOldList) {
  Host host;
  // repos.json as a folder with content: the rename over it fails.
  fs::create_directories(host.data_dir() / "repos.json" / "inside");

  TempDir dir;
  write_text(dir / "b.json", R"({"version":1,"settings":{"theme":"new"},"repos":[{"path":"/new"}]})");
  auto a = host.invoke("app_import_settings", {{"filePath", (dir / "b.json").string()}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error,
            "repos.json is not a regular file (a folder, a device, a pipe or a socket); it was left unchanged");
  // The settings are saved before the list and are not rolled back when the list fails.
  EXPECT_EQ(load_settings(host.data_dir()).theme, "new");
  EXPECT_TRUE(fs::is_directory(host.data_dir() / "repos.json" / "inside"));
}

TEST(PendingAction, TakenOnce) {
  Host host;
  // With nothing pending the command still answers, with null and not an error.
  EXPECT_EQ(host.invoke("app_take_pending_action").value, json(nullptr));
  PendingAction first;
  first.kind = PendingAction::Kind::Clone;
  first.url = "https://example.invalid/a.git";
  PendingAction later;
  later.kind = PendingAction::Kind::OpenLocalRepo;
  later.path = "C:\\repo";
  host.state().pending_action.set(first);
  // There is one slot and no queue: the second set replaces the clone, which is never handed out.
  host.state().pending_action.set(later);
  auto a = host.invoke("app_take_pending_action");
  ASSERT_TRUE(a.ok);
  // Only the fields of this kind are sent, so there is no url key, and the backslash in the path
  // arrives unchanged.
  EXPECT_EQ(a.value, (json{{"type", "openLocalRepo"}, {"path", "C:\\repo"}}));
  EXPECT_EQ(host.invoke("app_take_pending_action").value, json(nullptr));
}

}  // namespace
}  // namespace dravelo
