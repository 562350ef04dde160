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

constexpr const char* kNotABackup = "File is not a valid Dravelo settings backup";

// Settings and a repository list that differ from every default.
void fill(Host& host) {
  json tools = json::array({{{"id", "t"},
                             {"label", "T\tab"},
                             {"enabled", true},
                             {"targets", {"repo"}},
                             {"kind", "native"},
                             {"command", "t"},
                             {"args", json::array()},
                             {"builtin", false}}});
  ASSERT_TRUE(
      host.invoke(
              "app_set_settings",
              {{"theme", "dark"}, {"sidebarWidth", 300}, {"terminalShell", "/usr/bin/fish"}, {"externalTools", tools}})
          .ok);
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
  write_text(out / "dravelo-settings-backup.json", "older backup");
  auto exported = source.invoke("app_export_settings", {{"dir", out.path().string()}});
  ASSERT_TRUE(exported.ok) << exported.error;
  fs::path file = out / "dravelo-settings-backup.json";
  EXPECT_EQ(exported.value, (json{{"path", file.string()}}));

  std::string text = read_text(file);
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"settings\": {\n    \"theme\": \"dark\",\n")) << text;
  EXPECT_NE(text.find("\n  \"repos\": [\n    {\n      \"path\": "), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  Host target;
  ASSERT_TRUE(target.invoke("app_import_settings", {{"filePath", file.string()}}).ok);
  EXPECT_EQ(load_settings(target.data_dir()), load_settings(source.data_dir()));
  EXPECT_EQ(load_repos(target.data_dir()), load_repos(source.data_dir()));
  EXPECT_EQ(read_text(target.data_dir() / "settings.json"), read_text(source.data_dir() / "settings.json"));
  EXPECT_EQ(read_text(target.data_dir() / "repos.json"), read_text(source.data_dir() / "repos.json"));
  EXPECT_EQ(target.invoke("app_get_settings").value, source.invoke("app_get_settings").value);
}

TEST(SettingsBackup, ExportRefusals) {
  Host host;
  TempDir dir;
  write_text(dir / "file", "x");
  EXPECT_EQ(host.invoke("app_export_settings", {{"dir", (dir / "missing").string()}}).error,
            "Selected export folder does not exist");
  EXPECT_EQ(host.invoke("app_export_settings", {{"dir", (dir / "file").string()}}).error,
            "Selected export folder does not exist");
  EXPECT_EQ(host.invoke("app_export_settings", {{"dir", dir.path().string() + "/../x"}}).error,
            "Path must not contain .. segments");
}

TEST(SettingsBackup, ImportAcceptsAndRefuses) {
  const std::string settings = R"({"theme":"imported"})";
  const std::string repos = R"([{"path":"/r"}])";
  auto doc = [&](const std::string& version) {
    return R"({"version":)" + version + R"(,"settings":)" + settings + R"(,"repos":)" + repos + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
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
    ASSERT_TRUE(host.invoke("app_set_theme", {{"theme", "before"}}).ok);
    TempDir dir;
    write_text(dir / "b.json", c.text);
    auto a = host.invoke("app_import_settings", {{"filePath", (dir / "b.json").string()}});
    if (c.accepted) {
      EXPECT_TRUE(a.ok) << c.name << ": " << a.error;
      EXPECT_NE(load_settings(host.data_dir()).theme, "before") << c.name;
    } else {
      EXPECT_EQ(a.error, kNotABackup) << c.name;
      EXPECT_EQ(load_settings(host.data_dir()).theme, "before") << c.name;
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
  expected.external_tools_version = 0;
  EXPECT_EQ(load_settings(host.data_dir()), expected);
}

TEST(SettingsBackup, ImportFileErrors) {
  Host host;
  TempDir dir;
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
    fs::resize_file(dir / "huge.json", (size_t(64) << 20) + 1);
  }
  write_text(dir / "big-value.json",
             R"({"version":1,"settings":{"theme":")" + std::string(65537, 'x') + R"("},"repos":[]})");
  {
    // Far under the size bound, but more entries than any real list: refused
    // before any entry is built.
    std::string many = R"({"version":1,"settings":{},"repos":[{"path":"/r"})";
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
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << c.file << " held the command";
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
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
  EXPECT_EQ(load_settings(host.data_dir()).theme, "new");
  EXPECT_TRUE(fs::is_directory(host.data_dir() / "repos.json" / "inside"));
}

TEST(PendingAction, TakenOnce) {
  Host host;
  EXPECT_EQ(host.invoke("app_take_pending_action").value, json(nullptr));
  PendingAction first;
  first.kind = PendingAction::Kind::Clone;
  first.url = "https://example.invalid/a.git";
  PendingAction later;
  later.kind = PendingAction::Kind::OpenLocalRepo;
  later.path = "C:\\repo";
  host.state().pending_action.set(first);
  host.state().pending_action.set(later);
  auto a = host.invoke("app_take_pending_action");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value, (json{{"type", "openLocalRepo"}, {"path", "C:\\repo"}}));
  EXPECT_EQ(host.invoke("app_take_pending_action").value, json(nullptr));
}

}  // namespace
}  // namespace dravelo
