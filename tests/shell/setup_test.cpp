// The one-time set-up of the window: its steps in order, and the failures
// that stop the start.
#include <gtest/gtest.h>

#include "app/app_setup.hpp"
#include "fakes.hpp"
#include "lib/app_context.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

// Checks the start of the program: setup_app builds the state and runs the tray, hot key, URL
// scheme and start URL steps it is given. Recorder supplies these steps as closures that log their
// name and return a scripted result, which shows both their order and which failure ends the run.
// The closures point back to the Recorder, so it must live until setup_app has returned. The later
// tests cover rules without such steps: environment files, the program's description, the allowed
// shell commands, the links that may be opened and the names of events.
struct Recorder {
  std::vector<std::string> steps;
  // All results start out as success, so a test sets just the one it wants to fail. They are read
  // when a step runs, not when make is called.
  Status tray = ok_status();
  Status scheme = ok_status();
  Result<std::vector<std::string>> urls = std::vector<std::string>{};

  ShellSetupSteps make() {
    ShellSetupSteps s;
    // The name is logged before the result is returned, so a step that fails still shows up in
    // steps.
    s.build_tray = [this] {
      steps.push_back("tray");
      return tray;
    };
    // This step has no result to return, so a hot key that cannot be registered has no way to stop
    // the start through it.
    s.register_show_app_hotkey = [this](AppState&) { steps.push_back("hotkey"); };
    s.register_url_scheme = [this] {
      steps.push_back("scheme");
      return scheme;
    };
    s.start_urls = [this] {
      steps.push_back("start urls");
      return urls;
    };
    return s;
  }
};

TEST(Setup, RunsItsStepsInOrderAndSendsTheStartActions) {
  testing::TempDir tmp;
  testing::FakeWindowApp app;
  Recorder r;
  // The first link is given here and among the arguments as well, which is why the same action is
  // expected twice below, under two event names.
  r.urls = std::vector<std::string>{"dravelo://openLocalRepo/C:/x", "dravelo://oauth?code=c&state=s"};
  auto state = setup_app(app, tmp / "data", {"prog", "dravelo://openLocalRepo/C:/x"}, r.make());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(r.steps, (std::vector<std::string>{"tray", "hotkey", "scheme", "start urls"}));
  // The test never creates this folder, so setup_app must have done so.
  EXPECT_TRUE(fs::is_directory(tmp / "data"));
  EXPECT_EQ(state.value()->app_data_dir, tmp / "data");
  EXPECT_EQ(state.value()->mcp_token.size(), 36u);
  // The scheme URL among the arguments is kept and sent as a command-line
  // action, then sent again as a start URL.
  EXPECT_EQ(app.event_lines(), (std::vector<std::string>{
                                   R"(cli-action {"type":"openLocalRepo","path":"C:/x"})",
                                   R"(url-action {"type":"openLocalRepo","path":"C:/x"})",
                                   R"(url-action {"type":"oauth","code":"c","state":"s"})",
                               }));
  EXPECT_TRUE(state.value()->pending_action.get());
}

TEST(Setup, TrayAndSchemeFailuresStopTheStartOthersDoNot) {
  {
    testing::TempDir tmp;
    testing::FakeWindowApp app;
    Recorder r;
    r.tray = err("no tray");
    auto state = setup_app(app, tmp / "data", {"prog"}, r.make());
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "no tray");
    // The tray comes first, so its failure leaves the three other steps untouched. The step's own
    // message is handed back without any addition.
    EXPECT_EQ(r.steps, std::vector<std::string>{"tray"});
  }
  {
    testing::TempDir tmp;
    testing::FakeWindowApp app;
    Recorder r;
    r.scheme = err("Permission denied (os error 13)");
    auto state = setup_app(app, tmp / "data", {"prog", "--clone=X"}, r.make());
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "Permission denied (os error 13)");
    // The hot key step has already run by the time the scheme fails; the start URLs are no longer
    // asked for.
    EXPECT_EQ(r.steps, (std::vector<std::string>{"tray", "hotkey", "scheme"}));
  }
  {
    testing::TempDir tmp;
    testing::FakeWindowApp app;
    Recorder r;
    r.urls = err("no start URLs");
    // A data folder that cannot be created does not stop the start either.
    testing::write_text(tmp / "file", "x");
    // No folder can be created below a regular file. This case joins two failures, the data folder
    // and the start URLs, and the start must get past both.
    auto state = setup_app(app, tmp / "file" / "data", {"prog"}, r.make());
    EXPECT_TRUE(state.ok());
  }
  {
    testing::FakeWindowApp app;
    Recorder r;
    // Not knowing the data folder at all is fatal, unlike a known one that cannot be created.
    auto state = setup_app(app, std::nullopt, {"prog"}, r.make());
    ASSERT_FALSE(state.ok());
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(state.error().rfind("failed to resolve app data dir", 0), 0u);
  }
}

TEST(Setup, EnvironmentFilesReadAtSetUp) {
  // The order is resources, data folder, program folder, and the file in the resources has a name
  // of its own. A folder that is not known is left out of the list, not replaced by an empty path.
  EXPECT_EQ(setup_env_candidates(fs::path("/res"), fs::path("/data"), fs::path("/exe")),
            (std::vector<fs::path>{"/res/oauth.env", "/data/.env", "/exe/.env"}));
  EXPECT_EQ(setup_env_candidates(std::nullopt, fs::path("/data"), std::nullopt), (std::vector<fs::path>{"/data/.env"}));
}

TEST(Context, DescribesTheProgramAndItsWindow) {
  auto ctx = generate_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx.value().identity.product_name, "Dravelo Desktop");
  EXPECT_EQ(ctx.value().identity.app_id, "com.dravelo.desktop");
  EXPECT_EQ(ctx.value().main_window.label, "main");
  EXPECT_EQ(ctx.value().main_window.title, "Dravelo Desktop");
  // Width and height are compared as pairs, so a failure shows both numbers at once.
  EXPECT_EQ(std::make_pair(ctx.value().main_window.width, ctx.value().main_window.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(ctx.value().main_window.min_width, ctx.value().main_window.min_height),
            std::make_pair(960, 600));
  EXPECT_EQ(ctx.value().url_schemes, std::vector<std::string>{"dravelo"});
}

TEST(AllowList, GrantsOnlyTheShellCommandsThePageNeeds) {
  // Being able to maximise the window does not bring the right to minimise, close or show it. Each
  // command is granted by its own name.
  for (const char* granted :
       {"shell.window_is_maximized", "shell.window_toggle_maximize", "shell.dialog_message", "shell.dialog_ask",
        "shell.dialog_open", "shell.dialog_save", "shell.notification_is_permission_granted",
        "shell.notification_request_permission", "shell.notification_send", "shell.opener_open_url",
        "shell.opener_reveal", "shell.updater_check", "shell.updater_download_and_install",
        "shell.global_shortcut_register", "shell.global_shortcut_unregister", "shell.global_shortcut_is_registered",
        "shell.global_shortcut_unregister_all", "shell.app_name", "shell.app_version"})
    EXPECT_TRUE(shell_command_granted(granted)) << granted;
  // Names must match exactly: a missing prefix, capitals, a trailing space or the bare prefix are
  // all refused. Any name that starts with a granted one, such as register_all, is refused as well
  // unless it is listed itself.
  for (const char* refused :
       {"shell.window_minimize", "shell.window_close", "shell.window_show", "shell.window_set_focus",
        "shell.window_set_title", "shell.global_shortcut_register_all", "shell.shell_execute", "shell.",
        "window_is_maximized", "SHELL.APP_NAME", "shell.app_name "})
    EXPECT_FALSE(shell_command_granted(refused)) << refused;
  EXPECT_EQ(shell_command_refusal("shell.window_close"), "Shell command shell.window_close is not allowed");
}

TEST(AllowList, TheOpenerOpensOnlyWebMailAndPhoneLinks) {
  // Capitals in the scheme and spaces around the link are accepted.
  for (const char* ok : {"https://github.com/o/r", "http://localhost:8080/x", "HTTPS://EXAMPLE.COM", "mailto:a@b.c",
                         "tel:+123", "  https://x.y/ "})
    EXPECT_TRUE(opener_url_allowed(ok)) << ok;
  // "https:x.y" has an allowed scheme but lacks the two slashes, which web links need and mail and
  // phone links do not. The program's own scheme is refused too.
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "dravelo://openRepo/x", "https:x.y", "ftp://x",
                         "smb://host/share", "", "not a url", "data:text/html,x"})
    EXPECT_FALSE(opener_url_allowed(no)) << no;
}

TEST(Events, NamesAllowOnlyLettersDigitsAndFourMarks) {
  // Besides letters and digits, the marks allowed are the hyphen, colon, slash and underscore.
  for (const char* ok : {"repo-changed", "dev:gh-run-output", "a/b_c", "X9"})
    EXPECT_TRUE(check_event_name(ok).ok()) << ok;
  // A dot is not among the marks, and an empty name is refused. The line break at the end of
  // "line" shows that the last character is checked like the others.
  for (const char* bad : {"", "bad name", "x!", "a.b", "line\n", "quote\""}) {
    auto s = check_event_name(bad);
    EXPECT_FALSE(s.ok()) << bad;
  }
  testing::FakeWindowApp app;
  // The app's emit applies the same rule itself and refuses the name before anything is recorded.
  EXPECT_FALSE(app.emit("no spaces", JsonText()).ok());
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace dravelo
