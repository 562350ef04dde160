#include "support/desktop_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dravelo::testing {

DesktopEnv& DesktopEnv::get() {
  static DesktopEnv* env = [] {
    auto* e = new DesktopEnv();
    e->data_home = e->root.path() / "data";
    e->config_home = e->root.path() / "config";
    fs::create_directories(e->data_home / "applications");
    fs::create_directories(e->config_home);
    fs::create_directories(e->root.path() / "sysdata");
    fs::create_directories(e->root.path() / "sysconfig");
    ::setenv("XDG_DATA_HOME", e->data_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", e->config_home.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (e->root.path() / "sysdata").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (e->root.path() / "sysconfig").c_str(), 1);
    ::unsetenv("TERMINAL");
    ::unsetenv("WAYLAND_DISPLAY");

    fs::path browser = e->fakes.add("fake-browser");
    e->fakes.add("xdg-open");
    // With FAKE_TERMINAL_RUN set, the emulator also runs the command it got.
    e->fakes.add("x-terminal-emulator",
                 "if [ -n \"$FAKE_TERMINAL_RUN\" ] && [ \"$1\" = \"-e\" ]; then shift; \"$@\"; fi");
    e->fakes.add("fake-tool");
    fs::path editor = e->fakes.add("fake-editor");
    e->fakes.put_first_on_path();

    // The default browser for https only (http falls back to xdg-open), and
    // the default text editor; folders have no handler (xdg-open again).
    write_text(e->data_home / "applications" / "fake-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + browser.string() +
                   " %u\nMimeType=x-scheme-handler/https;\n");
    write_text(
        e->data_home / "applications" / "fake-editor.desktop",
        "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" + editor.string() + " %f\nMimeType=text/plain;\n");
    write_text(e->config_home / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\ntext/plain=fake-editor.desktop\n");
    return e;
  }();
  return *env;
}

namespace {
// Prepares the environment before the first test of the process runs.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { DesktopEnv::get(); }
};
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);
}  // namespace

}  // namespace dravelo::testing
