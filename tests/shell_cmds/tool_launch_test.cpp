// The pure parts of an external-tool launch: placeholder values, argument
// expansion, the shell script of a "wsl" tool, command checks, spacing.
#include <gtest/gtest.h>

#include "commands/shell/tool_launch.hpp"
#include "platform/process.hpp"

namespace dravelo::shell {
namespace {

// Checks how a canonical path becomes the values of {path}, {dir}, {fileName} and {wslPath}, and
// how these go into a native argument list or a single bash script. Native expansion is compared
// as text, while the quoting in scripts is tested by running them in a real bash and comparing the
// output. The remaining tests cover which commands count as documents or paths, and the shortest
// time between launches, using a clock that the test moves by hand.
struct PlaceholderCase {
  std::string canonical;
  bool is_file;
  ToolPlaceholders expected;
};

TEST(ToolPlaceholders, WindowsAndPosixForms) {
  // Expected values are in the order path, dir, file name, WSL path. For a file, dir is the
  // parent: D:\notes\a.txt gives D:\notes. A drive root has no file name and maps to /mnt/e
  // without a final slash. A UNC path has no drive letter, so its WSL path is empty.
  const PlaceholderCase cases[] = {
      {"\\\\?\\C:\\Users\\me\\repo",
       false,
       {"C:\\Users\\me\\repo", "C:\\Users\\me\\repo", "repo", "/mnt/c/Users/me/repo"}},
      {"\\\\?\\D:\\notes\\a.txt", true, {"D:\\notes\\a.txt", "D:\\notes", "a.txt", "/mnt/d/notes/a.txt"}},
      {"\\\\?\\E:\\", false, {"E:\\", "E:\\", "", "/mnt/e"}},
      {"\\\\?\\UNC\\server\\share\\repo", false, {"UNC\\server\\share\\repo", "UNC\\server\\share\\repo", "repo", ""}},
      {"/home/me/repo", false, {"/home/me/repo", "/home/me/repo", "repo", "/home/me/repo"}},
      {"/home/me/notes/a b.txt",
       true,
       {"/home/me/notes/a b.txt", "/home/me/notes", "a b.txt", "/home/me/notes/a b.txt"}},
      {"/top.txt", true, {"/top.txt", "/", "top.txt", "/top.txt"}},
      {"/", false, {"/", "/", "", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.canonical);
    ToolPlaceholders v = placeholders_for(c.canonical, c.is_file);
    EXPECT_EQ(v.path, c.expected.path);
    EXPECT_EQ(v.dir, c.expected.dir);
    EXPECT_EQ(v.file_name, c.expected.file_name);
    EXPECT_EQ(v.wsl_path, c.expected.wsl_path);
  }
}

TEST(ToolPlaceholders, VerbatimPrefixAndWslPaths) {
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\x"), "C:\\x");
  // Without its last backslash the prefix is incomplete and the text stays as it is; the next case
  // has it in the middle, where it doesn't count.
  EXPECT_EQ(strip_verbatim_prefix("\\\\?"), "\\\\?");
  EXPECT_EQ(strip_verbatim_prefix("C:\\\\?\\x"), "C:\\\\?\\x");
  EXPECT_EQ(wsl_path_of("c:/"), "/mnt/c");
  // The drive letter is lowered and the trailing separator dropped. Text that doesn't start with a
  // letter and a colon gives an empty result, as the next two cases show.
  EXPECT_EQ(wsl_path_of("Z:\\a\\b\\"), "/mnt/z/a/b");
  EXPECT_EQ(wsl_path_of("relative\\x"), "");
  EXPECT_EQ(wsl_path_of("1:\\x"), "");
}

TEST(ToolArgs, NativeExpansionChainsAndKeepsUnknownWords) {
  // The path value holds a placeholder itself: {path} first becomes "/r/{dir}", then the {dir} in
  // it becomes "/r", which gives "/r//r".
  ToolPlaceholders v{"/r/{dir}", "/r", "f.txt", "/w"};
  auto out = expand_native_args({"{dir}/{fileName}", "{other} {path}", "--x={wslPath}"}, v);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "/r/f.txt");
  // A value inserted for {path} that holds "{dir}" is replaced by the next step.
  EXPECT_EQ(out[1], "{other} /r//r");
  EXPECT_EQ(out[2], "--x=/w");
}

TEST(ToolArgs, ShellScriptDefaultAndJoined) {
  ToolPlaceholders v{"/mnt/c/x", "/mnt/c/x", "x", "/mnt/c/x"};
  EXPECT_EQ(build_shell_script({}, v), "cd '/mnt/c/x' && exec bash -l");
  // The template already has quotes around {wslPath}, and the value must not get a second pair.
  EXPECT_EQ(build_shell_script({"a", "b c", "'{wslPath}'"}, v), "a b c '/mnt/c/x'");
}

// Runs a script with bash and returns what it printed.
std::string run_bash(const std::string& script) {
  platform::ProcessSpec spec;
  spec.program = "/bin/bash";
  spec.args = {"-c", script};
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r.ok());
  // A bash that could not be run gives an empty string, which matches no expected text in the
  // caller.
  return r.ok() ? r->out : std::string();
}

TEST(ToolArgs, ShellScriptQuotesValuesInEveryContext) {
  // Hostile names: quotes of both kinds, command separators, expansions.
  const std::string names[] = {"a'b", "x;touch marker", "q\"$(echo hi)`id`\\z", "sp ace'\"'", ""};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    ToolPlaceholders v{name, name, name, name};
    // The five arguments place the name inside single quotes, inside double quotes, bare, bare
    // within a word, and in the middle of a single-quoted word.
    std::string script =
        build_shell_script({"printf '<%s>' '{path}' \"{dir}\" {fileName} pre{wslPath}post 'in{path}side'"}, v);
    // printf repeats its format for each argument, so every one prints its own <...>. The empty
    // name must give "<><><><prepost><inside>": even the bare placeholder has to remain an
    // argument.
    std::string expected = "<" + name + "><" + name + "><" + name + "><pre" + name + "post><in" + name + "side>";
    EXPECT_EQ(run_bash(script), expected) << script;
  }
}

TEST(ToolCommand, DocumentsAndPathLikeCommands) {
  for (const char* doc : {"README.MD", "notes.txt", "C:\\tools\\app.Json", "x.LOCK", "a.tsx"})
    EXPECT_TRUE(looks_like_document(doc)) << doc;
  // "json" has no dot, so it is a program name and not an extension.
  for (const char* prog : {"code.exe", "C:\\tools\\app.exe", "code", "vim", "json"})
    EXPECT_FALSE(looks_like_document(prog)) << prog;
  for (const char* p : {"tools/x", "a\\b", "c:", "*", "?", "\"", "<", ">", "|"})
    EXPECT_TRUE(is_path_like_command(p)) << p;
  EXPECT_FALSE(is_path_like_command("code"));
  EXPECT_TRUE(is_absolute_path_text("/usr/bin/x"));
  EXPECT_TRUE(is_absolute_path_text("C:\\missing\\app.exe"));
  EXPECT_TRUE(is_absolute_path_text("\\\\server\\share"));
  EXPECT_FALSE(is_absolute_path_text("tools\\missing.exe"));
  // A drive letter without a separator after the colon is relative to that drive's current folder.
  EXPECT_FALSE(is_absolute_path_text("C:relative"));
}

TEST(LaunchSpacing, RefusesWithin750msAndCountsFromEachPass) {
  using namespace std::chrono;
  auto base = steady_clock::time_point() + hours(1);
  auto now = base;
  LaunchSpacing s;
  s.set_clock([&] { return now; });
  const std::string slow = "Slow down \u2014 wait a moment before launching another tool";

  EXPECT_TRUE(s.pass().ok());
  now = base + milliseconds(100);
  Status refused = s.pass();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), slow);
  // A refusal does not move the window: 750 ms after the first pass is enough.
  now = base + milliseconds(750);
  EXPECT_TRUE(s.pass().ok());
  // The second pass was at 750 ms, so only 749 ms have gone by: one too few.
  now = base + milliseconds(1499);
  EXPECT_FALSE(s.pass().ok());
  // A clock that goes backwards counts as no time passed.
  now = base;
  EXPECT_FALSE(s.pass().ok());
  // After a reset no earlier pass counts, so the same moment that was just refused is accepted.
  s.reset();
  EXPECT_TRUE(s.pass().ok());
}

}  // namespace
}  // namespace dravelo::shell
