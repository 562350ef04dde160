// The folder context menu: the Windows registry scripts, the marker and the
// desktop entries written for the running program, and what a file manager
// starts when the user picks an entry.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app/app_setup.hpp"
#include "commands/app/explorer_menu.hpp"
#include "platform/credential_store.hpp"
#include "platform/file_manager_menu.hpp"
#include "platform/paths.hpp"
#include "support/desktop_env.hpp"
#include "support/invoke.hpp"

namespace dravelo::testing {
namespace {

using explorer_menu::build_add_script;
using explorer_menu::build_remove_legacy_script;
using explorer_menu::build_remove_script;

// Tests the folder context menu from both sides. The registry scripts are built and compared as
// text, while the desktop entries are written to disk, read back and launched through GIO, with
// fake programs recording the arguments and folder they were started with. The later tests go
// through the host's commands and the start-up code, where a marker file in the data folder
// records that the menu is on and decides whether start-up writes the entries.
TEST(RegistryScripts, AddScriptLengthAndContent) {
  for (std::string exe : {"", "C:\\Apps\\X\\app.exe", "D:\\a b\\c.exe"}) {
    std::string escaped;
    // Registry scripts double each backslash inside a string, so the length depends on the escaped
    // path.
    for (char ch : exe) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    std::string s = build_add_script(exe);
    // 895 is the length with an empty path, and the path occurs four times. C:\Apps\X\app.exe has
    // 17 characters and 3 backslashes, so 20 when escaped, which gives 895 + 80 = 975.
    EXPECT_EQ(s.size(), 895 + 4 * escaped.size()) << exe;
  }
  std::string s = build_add_script("C:\\Apps\\X\\app.exe");
  // Four backslashes in this literal are two in the script, which the registry reads as one.
  EXPECT_EQ(s.rfind("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Classes\\Directory\\shell"
                    "\\DraveloOpen]\n@=\"Open with Dravelo Desktop\"\n\"Icon\"=\"C:\\\\Apps\\\\X\\\\app.exe\"\n\n",
                    0),
            0u);
  EXPECT_NE(s.find("[HKEY_CURRENT_USER\\Software\\Classes\\Directory\\shell\\DraveloOpen\\command]\n"
                   "@=\"\\\"C:\\\\Apps\\\\X\\\\app.exe\\\" --open-local \\\"%1\\\"\"\n"),
            std::string::npos);
  // A click on a folder's background has no selected item to pass as %1, so this command takes the
  // folder from %V.
  EXPECT_NE(s.find("\\Background\\shell\\DraveloOpen\\command]\n@=\"\\\"C:\\\\Apps\\\\X\\\\app.exe\\\" --open-local "
                   "\\\"%V\\\"\"\n"),
            std::string::npos);
  EXPECT_NE(s.find("[HKEY_CURRENT_USER\\Software\\Classes\\Directory\\Background\\shell\\DraveloTerminal\\command]\n"
                   "@=\"wt.exe -d \\\"%V\\\"\"\n"),
            std::string::npos);
  EXPECT_EQ(s.back(), '\n');
  EXPECT_EQ(s.find('\r'), std::string::npos);
}

TEST(RegistryScripts, RemoveScripts) {
  std::string user = build_remove_script();
  EXPECT_EQ(user.size(), 332u);
  // The minus sign deletes a key with everything below it, so the command subkeys need no lines of
  // their own.
  EXPECT_EQ(user,
            "Windows Registry Editor Version 5.00\n\n"
            "[-HKEY_CURRENT_USER\\Software\\Classes\\Directory\\shell\\DraveloOpen]\n"
            "[-HKEY_CURRENT_USER\\Software\\Classes\\Directory\\Background\\shell\\DraveloOpen]\n"
            "[-HKEY_CURRENT_USER\\Software\\Classes\\Directory\\shell\\DraveloTerminal]\n"
            "[-HKEY_CURRENT_USER\\Software\\Classes\\Directory\\Background\\shell\\DraveloTerminal]\n");
  std::string legacy = build_remove_legacy_script();
  EXPECT_EQ(legacy.size(), 264u);
  // This script names keys under HKEY_CLASSES_ROOT, where the one above names HKEY_CURRENT_USER.
  EXPECT_NE(legacy.find("[-HKEY_CLASSES_ROOT\\Directory\\Background\\shell\\DraveloTerminal]\n"), std::string::npos);
}

TEST(DesktopExec, QuotingRules) {
  EXPECT_EQ(*platform::desktop_exec_arg("/opt/app"), "\"/opt/app\"");
  // A quote, dollar or backtick gets two backslashes in front, a backslash becomes four and a
  // percent sign is doubled. One level is undone when the entry's value is read, the other when
  // the command line is split.
  EXPECT_EQ(*platform::desktop_exec_arg("/a b/\"x\"$y`z`\\w%1"), "\"/a b/\\\\\"x\\\\\"\\\\$y\\\\`z\\\\`\\\\\\\\w%%1\"");
  // A raw newline would end the Exec line and start another key, so it is an error, as are other
  // control characters and invalid UTF-8.
  EXPECT_FALSE(platform::desktop_exec_arg("/a\nb").ok());
  EXPECT_FALSE(platform::desktop_exec_arg("/a\x01").ok());
  EXPECT_FALSE(platform::desktop_exec_arg("/a\xff").ok());
}

// Launches a desktop entry's Exec line the way a file manager does, with one
// folder.
void launch_entry(const fs::path& desktop_file, const fs::path& folder) {
  // Null if the entry cannot be loaded, which includes an Exec program that does not exist, so the
  // program has to be in place first.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(desktop_file.c_str());
  ASSERT_NE(info, nullptr) << desktop_file;
  GFile* file = g_file_new_for_path(folder.c_str());
  GList* files = g_list_append(nullptr, file);
  GError* error = nullptr;
  EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), files, nullptr, &error)) << (error ? error->message : "");
  if (error) g_error_free(error);
  // Frees only the list; the file in it is released separately on the next line.
  g_list_free(files);
  g_object_unref(file);
  g_object_unref(info);
}

// The Exec line of a group of a key file.
std::string exec_of(const fs::path& file, const char* group) {
  GKeyFile* kf = g_key_file_new();
  std::string out;
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    // Undoes the key file's own escapes and returns a new string, or null when the group or key is
    // missing, which leaves the result empty.
    if (gchar* v = g_key_file_get_string(kf, group, "Exec", nullptr)) {
      out = v;
      g_free(v);
    }
  }
  g_key_file_free(kf);
  return out;
}

class MenuEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry paths do not depend on the test's own folder, so files from an earlier test would
    // look like this one's work. Removing a file that is not there is no error.
    for (const auto& f : platform::folder_menu_files()) fs::remove(f);
  }
  // One environment shared by the tests, whose fakes record each start; the folder below is new
  // for every test.
  DesktopEnv& env = DesktopEnv::get();
  TempDir tmp;
};

TEST_F(MenuEntries, AwkwardProgramPathReachesTheProgramIntact) {
  // A program whose path holds the characters that mean something in a
  // desktop entry or a shell. ("%", written as "%%", is left out: GIO's
  // check that the program exists does not undo the doubling.)
  fs::path odd_dir = tmp.path() / "Apps $HOME `x` \"q\" 'a' \\b";
  fs::create_directories(odd_dir);
  // The fake is copied into the odd folder, so a recorded start proves that the Exec line was
  // decoded back to that path.
  fs::path fake = env.fakes.add("odd-program");
  fs::path exe = odd_dir / "odd-program";
  fs::copy_file(fake, exe);
  fs::permissions(exe, fs::perms::owner_all);
  ASSERT_TRUE(platform::apply_folder_menu(platform::FolderMenuOp::AddForCurrentUser, exe).ok());

  auto files = platform::folder_menu_files();
  // The order is fixed and used below: 0 opens the folder in the program, 1 opens a terminal, and
  // 2 is the service menu that offers both.
  ASSERT_EQ(files.size(), 3u);
  for (const auto& f : files) EXPECT_TRUE(fs::exists(f)) << f;

  // The name holds quotes and a semicolon followed by a command, and must arrive as one argument
  // without a shell acting on it. The path is made canonical so that it equals the recorded
  // working folder even if the temporary path goes through a symbolic link.
  fs::path folder = fs::canonical(tmp.path()) / "it's a \"folder\"; rm -rf x";
  fs::create_directories(folder);
  launch_entry(files[0], folder);
  // The launched program runs on its own, so its record has to be waited for.
  auto call = env.fakes.wait_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->program, "odd-program");
  EXPECT_EQ(call->args, (std::vector<std::string>{"--open-local", folder.string()}));

  // The terminal entry starts the emulator in the folder.
  launch_entry(files[1], folder);
  call = env.fakes.wait_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->program, "x-terminal-emulator");
  // The terminal gets the folder as its working directory, not as an argument.
  EXPECT_EQ(call->cwd, folder.string());
  EXPECT_TRUE(call->args.empty());

  // The service menu's actions run the same command lines.
  EXPECT_EQ(exec_of(files[2], "Desktop Action openInDravelo"), exec_of(files[0], "Desktop Entry"));
  EXPECT_EQ(exec_of(files[2], "Desktop Action openInTerminal"), exec_of(files[1], "Desktop Entry"));
  // The service menu file also needs the owner's execute bit; the other two are only checked for
  // existence.
  EXPECT_EQ(fs::status(files[2]).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(MenuEntries, ProgramPathThatCannotBeWrittenIsRefused) {
  // Written as it stands, this path would add a second Exec line to the entry.
  Status st = platform::apply_folder_menu(platform::FolderMenuOp::AddForCurrentUser, "/opt/a\nExec=evil");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Failed to update file manager context menu entries: the path contains a control character");
  // The path is refused before any of the files is created, so no partial set remains.
  for (const auto& f : platform::folder_menu_files()) EXPECT_FALSE(fs::exists(f)) << f;
}

TEST_F(MenuEntries, CommandsWriteAndRemoveEntries) {
  Host host;
  auto files = platform::folder_menu_files();
  Answer a = host.invoke("app_get_explorer_menu");
  ASSERT_TRUE(a.ok);
  // With no marker yet, the menu reads as off.
  EXPECT_EQ(a.value, json({{"enabled", false}}));

  a = host.invoke("app_set_explorer_menu", {{"enabled", true}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(read_text(host.data_dir() / "explorer-menu.enabled"), "1");
  // Setting answers only null, so the new state is asked for separately.
  EXPECT_EQ(host.invoke("app_get_explorer_menu").value, json({{"enabled", true}}));
  std::string entry = read_text(files[0]);
  // The entry names the running program, which here is the test binary. %f stands outside the
  // quotes, to be replaced with the chosen folder.
  EXPECT_NE(entry.find("Exec=\"" + platform::executable_path()->string() + "\" --open-local %f\n"), std::string::npos)
      << entry;
  // This type limits the entry to folders.
  EXPECT_NE(entry.find("MimeType=inode/directory;\n"), std::string::npos);

  a = host.invoke("app_set_explorer_menu", {{"enabled", false}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_FALSE(fs::exists(host.data_dir() / "explorer-menu.enabled"));
  for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_EQ(host.invoke("app_get_explorer_menu").value, json({{"enabled", false}}));

  // Turning it off again with nothing present succeeds.
  EXPECT_TRUE(host.invoke("app_set_explorer_menu", {{"enabled", false}}).ok);
  // The argument is required: leaving it out is an error and does not count as false.
  EXPECT_FALSE(host.invoke("app_set_explorer_menu", json::object()).ok);
}

TEST_F(MenuEntries, StartUpRegistersOnlyWithTheMarker) {
  // Start-up uses this in-memory store during the test; it is taken out again at the end.
  platform::set_credential_store(std::make_shared<platform::MemoryCredentialStore>());
  TempDir data;
  RecordingApp app;
  ASSERT_TRUE(setup_app(app, data.path(), {}, {}).ok());  // no marker: nothing written
  for (const auto& f : platform::folder_menu_files()) EXPECT_FALSE(fs::exists(f)) << f;
  // Written by hand, so the marker is the only difference between the two start-ups.
  write_text(data.path() / "explorer-menu.enabled", "1");
  ASSERT_TRUE(setup_app(app, data.path(), {}, {}).ok());
  for (const auto& f : platform::folder_menu_files()) EXPECT_TRUE(fs::exists(f)) << f;

  // Other hosts of the router (this test host, the command-line harness)
  // never rewrite the entries to name themselves.
  for (const auto& f : platform::folder_menu_files()) fs::remove(f);
  // Uses the same data folder with the marker still in it, so a missing marker cannot be why no
  // entries appear.
  Host host(data.path());
  for (const auto& f : platform::folder_menu_files()) EXPECT_FALSE(fs::exists(f)) << f;
  platform::set_credential_store(nullptr);
}

TEST_F(MenuEntries, FailedWriteIsReportedAndTheMarkerStays) {
  // XDG_DATA_HOME under a regular file: nothing can be created there.
  fs::path blocker = tmp.path() / "blocker";
  write_text(blocker, "x");
  // Copied before setenv replaces the value, so that it can be put back.
  std::string old = std::getenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", (blocker / "data").c_str(), 1);
  Host host;
  Answer a = host.invoke("app_set_explorer_menu", {{"enabled", true}});
  // The three commands run while the variable points at the blocked path, and their answers are
  // checked after it is restored.
  Answer state = host.invoke("app_get_explorer_menu");
  Answer off = host.invoke("app_set_explorer_menu", {{"enabled", false}});
  ::setenv("XDG_DATA_HOME", old.c_str(), 1);
  // A regular file in the middle of the path gives ENOTDIR, which is number 20 on Linux.
  EXPECT_EQ(a.error, "Failed to update file manager context menu entries: Not a directory (os error 20)");
  // The marker outlives the failed write, so the menu still counts as on and the next start-up
  // will try to write the entries again.
  EXPECT_EQ(state.value, json({{"enabled", true}}));
  // Removing: nothing is there to delete, so it succeeds and the marker goes.
  EXPECT_TRUE(off.ok) << off.error;
  EXPECT_FALSE(fs::exists(host.data_dir() / "explorer-menu.enabled"));
}

}  // namespace
}  // namespace dravelo::testing
