// settings.json and repos.json as other processes and crashes see them: the
// lock that holds across processes, saves cut short, links kept, and the
// bounds on what is stored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/app/app_commands.hpp"
#include "commands/app/repos.hpp"
#include "commands/app/settings.hpp"
#include "support/child_program.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::Host;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

const fs::path kInvoke = fs::path(DRAVELO_BUILD_DIR) / "dravelo-invoke";

using testing::start_program;
using testing::wait_program;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StoredFiles, UpdatesFromSeparateProcessesLoseNoKey) {
  TempDir dir;
  fs::path data = dir / "data";
  // Twenty different keys, each set by its own process, all at once.
  const std::vector<std::pair<std::string, json>> updates = {
      {"theme", "dark"},
      {"themePreset", "dim"},
      {"sidebarWidth", 301},
      {"fileListWidth", 302},
      {"rightRailWidth", 303},
      {"terminalHeight", 304},
      {"aiProvider", "kilo"},
      {"aiModel", "m-20"},
      {"kiloBaseUrl", "http://127.0.0.1:9/v1"},
      {"minimizeToTray", true},
      {"terminalPwshPath", "/opt/pwsh"},
      {"backgroundFetchEnabled", false},
      {"backgroundFetchIntervalMin", 30},
      {"desktopNotifications", false},
      {"notificationSoundEnabled", false},
      {"autoRefreshOnChange", false},
      {"onboardingCompleted", true},
      {"hotkeyCommandPalette", "Ctrl+Alt+P"},
      {"defaultCloneDir", "/home/me/src"},
      {"lastSeenWhatsNewVersion", "9.9.9"},
  };
  std::vector<pid_t> pids;
  for (const auto& [key, value] : updates) {
    pid_t pid =
        start_program({kInvoke.string(), "--data-dir", data.string(), "app_set_settings", json{{key, value}}.dump()});
    ASSERT_GT(pid, 0) << key;
    pids.push_back(pid);
  }
  for (size_t i = 0; i < pids.size(); ++i) {
    int status = wait_program(pids[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << updates[i].first << " status " << status;
  }
  Host host(data);
  auto answer = host.invoke("app_get_settings");
  ASSERT_TRUE(answer.ok) << answer.error;
  for (const auto& [key, value] : updates) EXPECT_EQ(answer.value[key], value) << key;
}

TEST(StoredFiles, AFileSizeLimitFailsTheSaveAndLeavesTheOldFile) {
  TempDir dir;
  fs::path data = dir / "data";
  {
    Host host(data);
    ASSERT_TRUE(host.invoke("app_set_settings", {{"theme", "before"}}).ok);
    ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({json{{"path", "/r"}}})}}).ok);
  }
  std::string settings_before = read_text(data / "settings.json");
  std::string repos_before = read_text(data / "repos.json");

  // A file-size limit of one 512-byte block stops each save part-way: the
  // write fails as on a full disk and the process answers the error.
  for (const auto& [command, args] :
       {std::pair{"app_set_settings", json{{"theme", std::string(4096, 'x')}}},
        std::pair{"app_save_repos", json{{"repos", json::array({json{{"path", std::string(4096, 'r')}}})}}}}) {
    fs::path errors = dir / "stderr.txt";
    pid_t pid = start_program({"/bin/sh", "-c", "ulimit -f 1; exec \"$0\" \"$@\"", kInvoke.string(), "--data-dir",
                               data.string(), command, args.dump()},
                              errors);
    ASSERT_GT(pid, 0);
    int status = wait_program(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command << " status " << status;
    EXPECT_EQ(read_text(errors), "File too large (os error 27)\n") << command;
  }
  EXPECT_EQ(read_text(data / "settings.json"), settings_before);
  EXPECT_EQ(read_text(data / "repos.json"), repos_before);
  EXPECT_EQ(names_in(data),
            (std::vector<std::string>{"repos.json", "repos.json.lock", "settings.json", "settings.json.lock"}));
}

TEST(StoredFiles, TheNextStartClearsWhatASaveCutShortLeft) {
  TempDir dir;
  fs::path data = dir / "data";
  {
    Host host(data);
    ASSERT_TRUE(host.invoke("app_set_settings", {{"theme", "before"}}).ok);
    ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({json{{"path", "/r"}}})}}).ok);
  }
  // What a process killed while saving leaves: its temporary files, part
  // written, two for each file.
  for (const char* name :
       {".settings.json.tmp-Ab3dE6", ".settings.json.tmp-x9Y8z7", ".repos.json.tmp-Qw12Er", ".repos.json.tmp-tY56uI"})
    write_text(data / name, "{\"part");
  // Look-alikes that are not the application's temporary files stay.
  write_text(data / ".settings.json.tmp-notours", "x");
  write_text(data / "notes.txt", "x");

  // The next start reads both files, as the window does.
  for (const char* command : {"app_get_theme", "app_get_repos"}) {
    pid_t pid = start_program({kInvoke.string(), "--data-dir", data.string(), command, "{}"});
    ASSERT_GT(pid, 0);
    int status = wait_program(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }
  Host next(data);
  EXPECT_EQ(next.invoke("app_get_theme").value["theme"], "before");
  EXPECT_EQ(names_in(data), (std::vector<std::string>{".settings.json.tmp-notours", "notes.txt", "repos.json",
                                                      "repos.json.lock", "settings.json", "settings.json.lock"}));
}

TEST(StoredFiles, ALinkedStoredFileStaysALink) {
  TempDir dir;
  fs::path data = dir / "data";
  fs::path dotfiles = dir / "dotfiles";
  fs::create_directories(data);
  fs::create_directories(dotfiles);
  write_text(dotfiles / "settings.json", R"({"theme": "linked"})");
  // A chain of two links, the last one relative.
  fs::create_symlink(dotfiles / "settings-link.json", data / "settings.json");
  fs::create_symlink("settings.json", dotfiles / "settings-link.json");
  // A link whose file does not exist yet.
  fs::create_symlink(dotfiles / "repos.json", data / "repos.json");

  Host host(data);
  ASSERT_EQ(host.invoke("app_get_theme").value["theme"], "linked");
  ASSERT_TRUE(host.invoke("app_set_settings", {{"sidebarWidth", 400}}).ok);
  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({json{{"path", "/r"}}})}}).ok);

  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
  EXPECT_TRUE(fs::is_symlink(dotfiles / "settings-link.json"));
  EXPECT_TRUE(fs::is_symlink(data / "repos.json"));
  Settings stored = load_settings(data);
  EXPECT_EQ(stored.theme, "linked");
  EXPECT_EQ(stored.sidebar_width, 400u);
  EXPECT_EQ(parse_settings_json(read_text(dotfiles / "settings.json"))->sidebar_width, 400u);
  EXPECT_EQ(load_repos(data).at(0).path, "/r");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dotfiles / "repos.json")));
  // Nothing was left beside either end.
  EXPECT_EQ(names_in(dotfiles), (std::vector<std::string>{"repos.json", "settings-link.json", "settings.json"}));
}

// A stored file, or the link it is, leads only to a regular file (or one still
// to be made) in an ordinary folder; anything else is refused with its reason
// and stays exactly as it was. The links into /dev/shm stand for every system
// folder: a regular file there, and one still to be made; nothing the test
// makes there outlives it.
TEST(StoredFiles, ALinkIsFollowedOnlyToARegularFileInAnOrdinaryFolder) {
  TempDir dir;
  fs::path data = dir / "data";
  fs::create_directories(data);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo-itself").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const fs::path shm = fs::path("/dev/shm") / ("dravelo-test-" + dir.path().filename().string());
  write_text(shm, "kept");
  const fs::path shm_missing = shm.string() + "-missing";

  const std::string kinds = " (a folder, a device, a pipe or a socket); it was left unchanged";
  struct Case {
    fs::path link_to;  // empty: the stored file is the FIFO itself
    std::string error;
  };
  const Case cases[] = {
      {dir / "fifo", "settings.json is a link to " + (dir / "fifo").string() + ", which is not a regular file" + kinds},
      {dir / "sock", "settings.json is a link to " + sock_path + ", which is not a regular file" + kinds},
      {dir.path(), "settings.json is a link to " + dir.path().string() + ", which is not a regular file" + kinds},
      {{}, "settings.json is not a regular file" + kinds},
      {shm, "settings.json is a link into a system folder (" + shm.string() + "); it was left unchanged"},
      {shm_missing,
       "settings.json is a link into a system folder (" + shm_missing.string() + "); it was left unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link_to.string());
    fs::remove(data / "settings.json");
    if (c.link_to.empty())
      fs::rename(dir / "fifo-itself", data / "settings.json");
    else
      fs::create_symlink(c.link_to, data / "settings.json");
    Host host(data);
    EXPECT_EQ(host.invoke("app_set_settings", {{"sidebarWidth", 400}}).error, c.error);
    if (c.link_to.empty()) {
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(data / "settings.json")));
    } else {
      EXPECT_EQ(fs::read_symlink(data / "settings.json"), c.link_to);
    }
  }
  // repos.json the same way.
  fs::create_symlink(dir / "fifo", data / "repos.json");
  EXPECT_EQ(Host(data).invoke("app_save_repos", {{"repos", json::array({json{{"path", "/r"}}})}}).error,
            "repos.json is a link to " + (dir / "fifo").string() + ", which is not a regular file" + kinds);

  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_socket(dir / "sock"));
  EXPECT_EQ(read_text(shm), "kept");
  EXPECT_FALSE(fs::exists(shm_missing));
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator("/dev/shm"))
    if (e.path().filename().string().find(shm.filename().string()) != std::string::npos)
      beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{shm.filename().string()});
  ::close(sock);
  std::error_code ec;
  fs::remove(shm, ec);
  fs::remove(shm_missing, ec);
}

TEST(StoredFiles, AFileKeptAsideIsReadableOnlyByItsOwner) {
  TempDir dir;
  write_text(dir / "settings.json", "{not json");
  ::chmod((dir / "settings.json").c_str(), 0644);
  ASSERT_TRUE(save_settings(dir.path(), default_settings()).ok());
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (!e.path().filename().string().starts_with("settings.json.corrupt-")) continue;
    ++kept;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_text(e.path()), "{not json");
  }
  EXPECT_EQ(kept, 1);
}

TEST(StoredFiles, OversizedSettingsValuesAreRefusedAndNothingChanges) {
  Host host;
  ASSERT_TRUE(host.invoke("app_set_settings", {{"theme", "dark"}}).ok);
  std::string before = read_text(host.data_dir() / "settings.json");
  const std::string big(kMaxSettingTextBytes + 1, 'x');
  json many_tools = json::array();
  for (int i = 0; i < 40; ++i) {
    many_tools.push_back({{"id", "t" + std::to_string(i)},
                          {"label", "L"},
                          {"enabled", false},
                          {"targets", {"repo"}},
                          {"kind", "native"},
                          {"command", "c"},
                          {"args", json::array({std::string(kMaxSettingTextBytes / 2, 'a')})},
                          {"builtin", false}});
  }
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const std::string text_error = "Setting theme is too large (more than 65536 bytes)";
  const std::vector<Case> cases = {
      {"app_set_settings", {{"theme", big}}, text_error},
      {"app_set_settings",
       {{"sidebarWidth", 1}, {"defaultCloneDir", big}},
       "Setting defaultCloneDir is too large (more than 65536 bytes)"},
      {"app_set_theme", {{"theme", big}}, text_error},
      {"app_set_settings",
       {{"externalTools", many_tools}},
       "Setting externalTools is too large (more than 1048576 bytes)"},
  };
  for (const auto& c : cases) {
    auto a = host.invoke(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.error;
    EXPECT_EQ(a.error, c.error);
  }
  EXPECT_EQ(read_text(host.data_dir() / "settings.json"), before);
  // A value at the bound is stored.
  ASSERT_TRUE(host.invoke("app_set_theme", {{"theme", std::string(kMaxSettingTextBytes, 'y')}}).ok);
  EXPECT_EQ(load_settings(host.data_dir()).theme.size(), kMaxSettingTextBytes);
}

}  // namespace
}  // namespace dravelo
