// The shell commands through the router, launching fakes that log their
// exact arguments and working folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/shell/tool_launch.hpp"
#include "support/desktop_env.hpp"
#include "support/invoke.hpp"
#include "support/text.hpp"

namespace dravelo::testing {
namespace {

// Invokes shell commands on a Host and reads from the shared fakes which program was started, with
// which arguments and in which folder. Taking a call removes it from the log, so tests take calls
// in launch order and can end by checking that none is left. The spacing between tool launches is
// shared state as well, so the fixture resets it around each test and run_tool() resets it before
// each launch. Error cases mostly compare the whole message, so a change of wording in a command
// shows up here.
class ShellCommands : public ::testing::Test {
 protected:
  // The spacing outlives the fixture: without the reset, a launch less than 750 ms earlier in
  // another test could get this test's first launch refused.
  void SetUp() override { shell::tool_launch_spacing().reset(); }
  void TearDown() override { shell::tool_launch_spacing().reset(); }

  // Waits for the next logged call. If none comes, the failure is recorded and an empty FakeCall
  // returned, so the caller's own checks fail instead of reading an empty optional. ASSERT macros
  // can't be used here because the function returns a value.
  FakeCall expect_call(const std::string& program) {
    auto call = env.fakes.wait_call();
    EXPECT_TRUE(call.has_value()) << "no call of " << program;
    if (!call) return {};
    EXPECT_EQ(call->program, program);
    return *call;
  }
  // Clears the spacing first, so that launches in a loop are not refused. The spacing test calls
  // host.invoke() directly for that reason.
  Answer run_tool(const std::string& path, const std::string& command, const json& args, const std::string& kind) {
    shell::tool_launch_spacing().reset();
    return host.invoke("shell_run_tool", {{"path", path}, {"command", command}, {"args", args}, {"kind", kind}});
  }

  // One environment serves every test, so a call left in the log would be seen by the next test
  // that looks.
  DesktopEnv& env = DesktopEnv::get();
  TempDir tmp;
  Host host;
};

TEST_F(ShellCommands, OpenExternalAcceptsOnlyHttpPrefixes) {
  for (const char* bad :
       {"HTTPS://host/", " https://host/", "file:///etc/passwd", "javascript:alert(1)", "", "ftp://x", "http:/x"}) {
    Answer a = host.invoke("shell_open_external", {{"url", bad}});
    EXPECT_FALSE(a.ok) << bad;
    EXPECT_EQ(a.error, "Only http(s) URLs are allowed") << bad;
  }
  // The refusals come before any launch, so the log must be empty.
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

TEST_F(ShellCommands, OpenExternalHandsTheWholeUrlToTheBrowser) {
  // https goes to the desktop's default handler, http (no handler here) to
  // xdg-open; either way the URL arrives as one unchanged argument.
  const std::string url = "https://example.com/a?x=1&y=2|3^4<5>6%20\"q\"";
  Answer a = host.invoke("shell_open_external", {{"url", url}});
  ASSERT_TRUE(a.ok) << a.error;
  FakeCall call = expect_call("fake-browser");
  // A shell would split this URL at '&', '|' and ';'-like operators or act on '<' and '>'. One
  // equal argument shows that it was passed on directly.
  EXPECT_EQ(call.args, std::vector<std::string>{url});

  // If a shell read this URL, "$(id)" would be replaced by the output of id.
  const std::string plain = "http://example.com/?a=1&b=$(id)";
  a = host.invoke("shell_open_external", {{"url", plain}});
  ASSERT_TRUE(a.ok) << a.error;
  call = expect_call("xdg-open");
  EXPECT_EQ(call.args, std::vector<std::string>{plain});
  // The bare prefixes are accepted too.
  a = host.invoke("shell_open_external", {{"url", "http://"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(expect_call("xdg-open").args, std::vector<std::string>{"http://"});
}

TEST_F(ShellCommands, OpenTerminalStartsInTheFolderOrTheFilesFolder) {
  // The path is made canonical because a process reports its working folder with symbolic links
  // resolved.
  fs::path dir = fs::canonical(tmp.path()) / "my repo";
  write_text(dir / "file.txt", "x");
  ASSERT_TRUE(host.invoke("shell_open_terminal", {{"path", dir.string()}}).ok);
  FakeCall call = expect_call("x-terminal-emulator");
  EXPECT_EQ(call.cwd, dir.string());
  // The folder is handed over only as the working folder, not as an argument.
  EXPECT_TRUE(call.args.empty());

  ASSERT_TRUE(host.invoke("shell_open_terminal", {{"path", (dir / "file.txt").string()}}).ok);
  EXPECT_EQ(expect_call("x-terminal-emulator").cwd, dir.string());
}

TEST_F(ShellCommands, OpenTerminalErrors) {
  // Neither folder exists, yet the error is about the "..": the text of the path is checked before
  // the disk is.
  Answer a = host.invoke("shell_open_terminal", {{"path", (tmp.path() / "a/../b").string()}});
  EXPECT_EQ(a.error, "Path must not contain .. segments");
  // A terminal is installed (the fake), but the folder is gone.
  a = host.invoke("shell_open_terminal", {{"path", (tmp.path() / "missing").string()}});
  EXPECT_EQ(a.error, "Folder does not exist: " + (tmp.path() / "missing").string());
  // The message names the path as it was given, not the parent folder that would have been opened.
  a = host.invoke("shell_open_terminal", {{"path", (tmp.path() / "missing" / "file.txt").string()}});
  EXPECT_EQ(a.error, "Folder does not exist: " + (tmp.path() / "missing" / "file.txt").string());

  // No emulator anywhere on PATH.
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", tmp.path().c_str(), 1);
  // PATH now names an empty temporary folder, so no program is found by name. Both answers are
  // collected first and checked once PATH is back, so a failed check can't leave the changed PATH
  // to later tests.
  a = host.invoke("shell_open_terminal", {{"path", tmp.path().string()}});
  // No browser either (http has no desktop handler here, and xdg-open is gone).
  Answer browser = host.invoke("shell_open_external", {{"url", "http://example.com/notes"}});
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(browser.error,
            "No web browser could be started to open http://example.com/notes: the desktop names no default web "
            "browser and xdg-open is not installed. Choose a default web browser in the desktop's settings (default "
            "applications).");
  EXPECT_EQ(a.error,
            "Terminal not found: no terminal emulator is installed (looked for x-terminal-emulator, $TERMINAL, "
            "gnome-terminal, konsole, xfce4-terminal and xterm). Install one, or name the one to use in the TERMINAL "
            "environment variable (or choose it with update-alternatives --config x-terminal-emulator).");
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

TEST_F(ShellCommands, RevealShowsTheFileOrFolder) {
  fs::path dir = fs::canonical(tmp.path()) / "d";
  write_text(dir / "f.txt", "x");
  // No FileManager1 service in the test session: the folder is opened.
  ASSERT_TRUE(host.invoke("shell_reveal_in_explorer", {{"path", (dir / "f.txt").string()}}).ok);
  // xdg-open gets the folder that holds the file, not the file, which it would open in some
  // application.
  EXPECT_EQ(expect_call("xdg-open").args, std::vector<std::string>{dir.string()});
  ASSERT_TRUE(host.invoke("shell_reveal_in_explorer", {{"path", dir.string()}}).ok);
  // A folder is opened itself; its parent is not.
  EXPECT_EQ(expect_call("xdg-open").args, std::vector<std::string>{dir.string()});

  Answer a = host.invoke("shell_reveal_in_explorer", {{"path", (dir / "nope").string()}});
  EXPECT_EQ(a.error, "Path does not exist");
  // This path does not exist here either, so the answer shows that blocked folders are looked for
  // before existence is checked.
  a = host.invoke("shell_reveal_in_explorer", {{"path", "C:\\Windows\\System32"}});
  EXPECT_EQ(a.error, "Path is in a blocked system directory");
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

TEST_F(ShellCommands, NamesThatAreNotUtf8ReachTheRealFiles) {
  // A folder and a file named in Latin-1, as the page has them: carried text.
  fs::path dir = fs::canonical(tmp.path()) / "d\xe9";
  fs::path file = dir / "caf\xe9.txt";
  write_text(file, "x");
  const std::string carried_dir = bytes_to_text(dir.string());
  const std::string carried_file = bytes_to_text(file.string());
  // If the carried text equalled the raw bytes, the rest of the test would not exercise the
  // conversion back.
  ASSERT_NE(carried_file, file.string());

  ASSERT_TRUE(host.invoke("shell_reveal_in_explorer", {{"path", carried_file}}).ok);
  EXPECT_EQ(expect_call("xdg-open").args, std::vector<std::string>{dir.string()});
  ASSERT_TRUE(host.invoke("shell_reveal_in_explorer", {{"path", carried_dir}}).ok);
  EXPECT_EQ(expect_call("xdg-open").args, std::vector<std::string>{dir.string()});

  ASSERT_TRUE(host.invoke("shell_open_terminal", {{"path", carried_file}}).ok);
  EXPECT_EQ(expect_call("x-terminal-emulator").cwd, dir.string());

  // The placeholder values must hold the real bytes too, since the tool opens files by them.
  Answer a = run_tool(carried_file, "fake-tool", {"{path}", "{dir}", "{fileName}"}, "native");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(expect_call("fake-tool").args, (std::vector<std::string>{file.string(), dir.string(), "caf\xe9.txt"}));

  // A text naming the path carries its bytes back.
  fs::path gone = dir / "gon\xe9";
  a = host.invoke("shell_open_terminal", {{"path", bytes_to_text(gone.string())}});
  // The answer holds the carried form again, not the raw byte E9, which is not valid UTF-8 by
  // itself.
  EXPECT_EQ(a.error, "Folder does not exist: " + bytes_to_text(gone.string()));
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

TEST_F(ShellCommands, RunToolPassesHostileNamesAsPlainArguments) {
  fs::path dir = fs::canonical(tmp.path());
  // Two of the names below contain "touch marker". A shell reading them in this folder would
  // create the file.
  fs::path marker = dir / "marker";
  for (const std::string name : {"x;touch marker", "a'b", "$(touch marker)", "q\"&|<>%^.txt"}) {
    SCOPED_TRACE(name);
    write_text(dir / name, "x");
    fs::path file = dir / name;
    Answer a = run_tool(file.string(), "fake-tool", {"--goto", "{path}", "{dir}/{fileName}", "{wslPath}"}, "native");
    ASSERT_TRUE(a.ok) << a.error;
    FakeCall call = expect_call("fake-tool");
    // Each template stays one argument whatever the name holds. For "a'b" the third is the folder,
    // a slash and "a'b"; {wslPath} equals the plain path because a POSIX path needs no conversion.
    EXPECT_EQ(call.args, (std::vector<std::string>{"--goto", file.string(), dir.string() + "/" + name, file.string()}));
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellCommands, RunToolShellKindQuotesThePathInsideTheScript) {
  // The quote in the name would end a single-quoted string too early and leave "; touch marker" to
  // run as a command.
  fs::path dir = fs::canonical(tmp.path()) / "it's; touch marker";
  fs::create_directories(dir);
  fs::path out = fs::canonical(tmp.path()) / "out.txt";
  ::setenv("FAKE_TERMINAL_RUN", "1", 1);
  // The arguments are joined with spaces into one script, which is why the first can end in ">"
  // and the second supply the file to write. FAKE_TERMINAL_RUN is set only around this launch.
  Answer a = run_tool(dir.string(), "wsl", {"cd '{wslPath}' && pwd -P >", "'" + out.string() + "'"}, "wsl");
  ::unsetenv("FAKE_TERMINAL_RUN");
  ASSERT_TRUE(a.ok) << a.error;
  FakeCall call = expect_call("x-terminal-emulator");
  ASSERT_EQ(call.args.size(), 4u);
  EXPECT_EQ(call.args[0], "-e");
  EXPECT_EQ(call.args[1], "bash");
  EXPECT_EQ(call.args[2], "-lc");
  // "pwd -P" prints the resolved folder, so equal text shows that the script's cd reached the
  // folder with the quote in its name.
  EXPECT_EQ(read_text(out), dir.string() + "\n");
  EXPECT_FALSE(fs::exists(fs::canonical(tmp.path()) / "marker"));

  // Without arguments: a login shell in the folder.
  a = run_tool(dir.string(), "wsl", json::array(), "wsl");
  ASSERT_TRUE(a.ok) << a.error;
  call = expect_call("x-terminal-emulator");
  ASSERT_EQ(call.args.size(), 4u);
  // Each quote in the path is written as '\'' : close the string, add an escaped quote, open it
  // again. So "it's" becomes it'\''s between the outer quotes.
  EXPECT_EQ(call.args[3], "cd '" + fs::canonical(tmp.path()).string() + "/it'\\''s; touch marker' && exec bash -l");
}

// Commands are trimmed first: "  notes.txt " is reported as 'notes.txt', and "  fake-tool\t"
// starts. A relative path such as tools/missing is refused outright, while an absolute path or a
// bare name is tried and gives the system's error. Kinds are matched with case, so "Native" is
// unknown.
TEST_F(ShellCommands, RunToolNativeCommandChecks) {
  fs::path dir = fs::canonical(tmp.path());
  struct Case {
    std::string command;
    std::string kind;
    std::string error;  // empty: starts fake-tool
  } cases[] = {
      {"   ", "native", "Tool command is empty"},
      {"README.MD", "native", "Refusing to launch 'README.MD' \u2014 that looks like a document, not a program"},
      {"  notes.txt ", "native", "Refusing to launch 'notes.txt' \u2014 that looks like a document, not a program"},
      {"tools/missing", "native", "Invalid tool command: tools/missing"},
      {"/nonexistent/app", "native", "Failed to launch '/nonexistent/app': No such file or directory (os error 2)"},
      {"no-such-program-here", "native",
       "Failed to launch 'no-such-program-here': No such file or directory (os error 2)"},
      {"fake-tool", "Native", "Unknown tool kind: Native"},
      {"fake-tool", "", "Unknown tool kind: "},
      {"  fake-tool\t", "native", ""},
      {(env.fakes.bin() / "fake-tool").string(), "native", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " / " + c.kind);
    Answer a = run_tool(dir.string(), c.command, {"{path}"}, c.kind);
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok) << a.error;
      EXPECT_EQ(expect_call("fake-tool").args, std::vector<std::string>{dir.string()});
    } else {
      EXPECT_EQ(a.error, c.error);
    }
  }
  // The path is checked before the kind.
  Answer a = run_tool((dir / "missing").string(), "fake-tool", json::array(), "Native");
  EXPECT_EQ(a.error, "Path does not exist");
  // This folder does exist, but ".." is refused by its text alone.
  a = run_tool((dir / "..").string(), "fake-tool", json::array(), "native");
  EXPECT_EQ(a.error, "Path must not contain .. segments");
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

TEST_F(ShellCommands, RunToolSpacingCountsRequestsThatFailLater) {
  using namespace std::chrono;
  auto base = steady_clock::now();
  auto now = base;
  // The clock reads now by reference, so assigning to now moves the time.
  shell::tool_launch_spacing().set_clock([&] { return now; });
  fs::path dir = fs::canonical(tmp.path());
  json req = {
      {"path", (dir / "missing").string()}, {"command", "fake-tool"}, {"args", json::array()}, {"kind", "native"}};
  // This request passes the spacing check and fails on its path, yet it still starts the 750 ms
  // window.
  EXPECT_EQ(host.invoke("shell_run_tool", req).error, "Path does not exist");
  now = base + milliseconds(100);
  req["path"] = dir.string();
  // Only 100 ms have passed, so the request is refused although nothing was launched before it.
  EXPECT_EQ(host.invoke("shell_run_tool", req).error, "Slow down \u2014 wait a moment before launching another tool");
  now = base + milliseconds(800);
  Answer a = host.invoke("shell_run_tool", req);
  // The clock refers to a local variable, so it is removed before the ASSERT below, which could
  // leave the test early.
  shell::tool_launch_spacing().set_clock(nullptr);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(expect_call("fake-tool").args.empty());
}

// Only the names of the missing argument and of the command are looked for, so the rest of the
// message may change.
TEST_F(ShellCommands, ArgumentsAreRequired) {
  Answer a = host.invoke("shell_run_tool", {{"path", "/x"}, {"command", "c"}, {"kind", "native"}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error.find("args"), std::string::npos);
  EXPECT_NE(a.error.find("shell_run_tool"), std::string::npos);
  a = host.invoke("shell_open_external", json::object());
  EXPECT_NE(a.error.find("url"), std::string::npos);
}

}  // namespace
}  // namespace dravelo::testing
