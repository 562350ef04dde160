// Shell choice over a faked environment and file system: the settings and
// arguments, the shell words, path-like values, PowerShell discovery and the
// "-NoLogo" rule.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pty_session/shell_select.hpp"

namespace dravelo {
namespace {

// Holds the whole machine in memory, so no test depends on the shells installed where it runs. A
// test fills the sets, hands probe() to resolve_shell, find_pwsh or find_login_shell, then often
// adds an entry and asks again to see which candidate now wins. An empty object is a machine
// without variables, files or an account shell.
struct FakeSystem {
  std::map<std::string, std::string> env;
  // Full path strings; folders are never stored, since list_dir derives them from these paths.
  std::set<std::string> files;        // existing files
  std::set<std::string> executables;  // existing files this user may run
  std::optional<std::string> account;

  // The lambdas capture this, not copies: a probe sees entries added after it was made, and it
  // must not outlive the FakeSystem.
  ShellProbe probe() const {
    ShellProbe p;
    p.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      // An unset variable gives nullopt, which stays distinct from one set to an empty string.
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    p.is_file = [this](const std::filesystem::path& path) { return files.count(path.string()) > 0; };
    p.is_executable = [this](const std::filesystem::path& path) {
      // Both sets must hold the path, so an entry in executables alone counts as neither existing
      // nor runnable.
      return files.count(path.string()) && executables.count(path.string());
    };
    p.list_dir = [this](const std::filesystem::path& dir) {
      std::vector<std::string> out;
      // The added slash keeps a sibling out: listing "/opt/a" must not match "/opt/ab/x".
      std::string prefix = dir.string() + "/";
      for (const auto& f : files) {
        if (f.rfind(prefix, 0) != 0) continue;
        std::string rest = f.substr(prefix.size());
        // Keeps the direct child only: under "/opt/microsoft/powershell", the file ".../7/pwsh"
        // yields "7". Without a further slash, find returns npos and the whole rest, a plain file
        // name, is kept.
        std::string first = rest.substr(0, rest.find('/'));
        // A folder holding several files is listed once. The order follows the full paths, so
        // "7-preview" comes before "7" because '-' sorts below '/'; callers can't take the last
        // entry as the greatest name.
        if (std::find(out.begin(), out.end(), first) == out.end()) out.push_back(first);
      }
      return out;
    };
    p.account_shell = [this] { return account; };
    return p;
  }

  void add_exe(const std::string& path) {
    files.insert(path);
    executables.insert(path);
  }
};

// Rows are filled by position, so the field order matters; the two defaults at the end let a row
// for a plain success stop at expect.
struct Case {
  const char* name;
  // {} means the argument was not given, while " " is given but blank; the table covers both.
  std::optional<std::string> shell, shell_path;  // spawn arguments
  std::string setting_shell, setting_shell_path, setting_pwsh_path;
  std::string expect;  // the program, or the error text
  bool ok = true;
  // True expects exactly one argument, "-NoLogo"; false expects none at all.
  bool no_logo = false;
};

TEST(ShellSelection, Table) {
  FakeSystem sys;
  sys.env["SHELL"] = "/usr/bin/zsh";
  // The order matters for the pwsh rows: the .NET tools folder comes before /opt/tools and also
  // holds a pwsh, so a search that failed to skip it would return the wrong one.
  sys.env["PATH"] = "relative/bin:/home/u/.dotnet/tools:/usr/local/bin:/opt/tools:/usr/bin:/bin";
  sys.add_exe("/usr/bin/zsh");
  sys.add_exe("/bin/sh");
  // Present so that the unknown word "bash" proves something: it still goes to the default chain,
  // not to this file.
  sys.add_exe("/bin/bash");
  sys.add_exe("/home/u/.dotnet/tools/pwsh");
  sys.add_exe("/opt/tools/pwsh");
  sys.add_exe("/opt/My Shell/fish");
  sys.files.insert("/etc/not-executable");  // existing, but not runnable: the start reports that
  const std::string custom_empty = "Custom shell path is empty \u2014 set it in Settings \u2192 General";

  const std::vector<Case> cases = {
      {"defaults: the login shell", {}, {}, "powershell", "", "", "/usr/bin/zsh"},
      {"blank arguments count as absent", " ", "\t", "powershell", "", "", "/usr/bin/zsh"},
      {"cmd is /bin/sh and ignores a path", "cmd", "/usr/bin/zsh", "powershell", "", "", "/bin/sh"},
      {"a shell word comes from the settings", {}, {}, "cmd", "", "", "/bin/sh"},
      {"custom from the settings, trimmed", {}, {}, "custom", "  /bin/bash  ", "", "/bin/bash"},
      {"custom path from the argument wins", "custom", "/usr/bin/zsh", "custom", "/bin/bash", "", "/usr/bin/zsh"},
      {"custom with surrounding blanks in the argument", "custom", "  /bin/bash ", "powershell", "", "", "/bin/bash"},
      {"custom without a path", "custom", {}, "powershell", "", "", custom_empty, false},
      {"custom with a blank setting", {}, {}, "custom", "   ", "", custom_empty, false},
      {"Custom in capitals keeps its path", "Custom", {}, "powershell", "/bin/bash", "", "/bin/bash"},
      {"custom path that does not exist", "custom", "/no/such/shell", "powershell", "", "",
       "Shell executable not found: /no/such/shell", false},
      {"custom path with spaces", "custom", "/opt/My Shell/fish", "powershell", "", "", "/opt/My Shell/fish"},
      {"a path as the shell", "/bin/bash", {}, "powershell", "", "", "/bin/bash"},
      {"a path as the shell, trimmed", "  /bin/bash ", {}, "powershell", "", "", "/bin/bash"},
      {"a missing path",
       "/usr/bin/nushell",
       {},
       "powershell",
       "",
       "",
       "Shell executable not found: /usr/bin/nushell",
       false},
      {"a bare .exe name is a path, relative to the current folder",
       "bash.exe",
       {},
       "powershell",
       "",
       "",
       "Shell executable not found: bash.exe",
       false},
      {"upper-case .EXE is not a path: default chain",
       "BASH.EXE",
       {},
       "powershell",
       "",
       "",
       "/opt/tools/pwsh",
       true,
       true},
      {"an unknown word: default chain", "bash", {}, "powershell", "", "", "/opt/tools/pwsh", true, true},
      {"an existing file that cannot be run is handed to the start",
       "/etc/not-executable",
       {},
       "powershell",
       "",
       "",
       "/etc/not-executable"},
      {"pwsh found on PATH, .NET tool shims skipped", "pwsh", {}, "powershell", "", "", "/opt/tools/pwsh", true, true},
      {"pwsh with a padded path argument", "pwsh", "  /opt/tools/pwsh  ", "powershell", "", "", "/opt/tools/pwsh", true,
       true},
      {"pwsh path from the settings", "pwsh", {}, "powershell", "", " /opt/tools/pwsh ", "/opt/tools/pwsh", true, true},
      {"pwsh path from the settings that is missing",
       "pwsh",
       {},
       "powershell",
       "",
       "/opt/gone/pwsh",
       "Shell executable not found: /opt/gone/pwsh",
       false},
      {"the pwsh setting is not used for other shells", "cmd", {}, "powershell", "", "/opt/tools/pwsh", "/bin/sh"},
      {" PWSH in capitals with blanks",
       " PWSH",
       {},
       "powershell",
       "",
       "/opt/tools/pwsh",
       "/opt/tools/pwsh",
       true,
       true},
      {"a custom path ending in pwsh gets -NoLogo", "custom", "/opt/tools/pwsh", "powershell", "", "",
       "/opt/tools/pwsh", true, true},
  };
  for (const auto& c : cases) {
    ShellSettings settings{c.setting_shell, c.setting_shell_path, c.setting_pwsh_path};
    // Settling merges arguments and settings into one request without seeing the system; only the
    // second step gets the probe.
    auto choice = resolve_shell(settle_shell_request(c.shell, c.shell_path, settings), sys.probe());
    // Stops the test on a mismatch, because the checks below read either the program or the error,
    // and only one of them exists.
    ASSERT_EQ(choice.ok(), c.ok) << c.name << ": " << (choice.ok() ? choice->program : choice.error());
    if (!c.ok) {
      EXPECT_EQ(choice.error(), c.expect) << c.name;
      continue;
    }
    EXPECT_EQ(choice->program, c.expect) << c.name;
    EXPECT_EQ(choice->args, c.no_logo ? std::vector<std::string>{"-NoLogo"} : std::vector<std::string>{}) << c.name;
  }
}

TEST(ShellSelection, PowerShellVersionFoldersAndTheSearchPath) {
  FakeSystem sys;
  sys.env["PATH"] = "/usr/bin";
  EXPECT_EQ(find_pwsh(sys.probe()), std::nullopt);
  // Built directly, without settings, so only the lookup itself is tested.
  ShellRequest pwsh{"pwsh", std::nullopt};
  auto missing = resolve_shell(pwsh, sys.probe());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "PowerShell 7 (pwsh) not found");

  sys.add_exe("/usr/bin/pwsh");
  EXPECT_EQ(find_pwsh(sys.probe()), "/usr/bin/pwsh");
  // Installed versions come before the search path; the greatest folder
  // name wins byte by byte.
  sys.add_exe("/opt/microsoft/powershell/10/pwsh");
  // '7' is greater than '1', so "7" beats "10" although the number is smaller.
  sys.add_exe("/opt/microsoft/powershell/7/pwsh");
  EXPECT_EQ(find_pwsh(sys.probe()), "/opt/microsoft/powershell/7/pwsh");
  // "7-preview" begins with "7" and is longer, so it compares greater.
  sys.add_exe("/opt/microsoft/powershell/7-preview/pwsh");
  EXPECT_EQ(find_pwsh(sys.probe()), "/opt/microsoft/powershell/7-preview/pwsh");
  // A version folder without the program is no candidate.
  sys.files.insert("/opt/microsoft/powershell/8/readme.txt");
  // "8" is listed because of its readme and would be the greatest name, so the search has to check
  // for the program in each folder.
  EXPECT_EQ(find_pwsh(sys.probe()), "/opt/microsoft/powershell/7-preview/pwsh");

  // Without PATH only the version folders are searched.
  FakeSystem bare;
  EXPECT_EQ(find_pwsh(bare.probe()), std::nullopt);
}

TEST(ShellSelection, LoginShellFallbacks) {
  FakeSystem sys;
  // The word "powershell" asks for the login shell here, not for pwsh.
  ShellRequest powershell{"powershell", std::nullopt};
  auto none = resolve_shell(powershell, sys.probe());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Login shell not found");

  sys.add_exe("/bin/sh");
  EXPECT_EQ(find_login_shell(sys.probe()), "/bin/sh");
  sys.add_exe("/bin/bash");
  // The account's shell now outranks /bin/sh, though both are runnable.
  sys.account = "/bin/bash";
  EXPECT_EQ(find_login_shell(sys.probe()), "/bin/bash");
  // $SHELL comes first, but only when it is an absolute path to a program.
  sys.env["SHELL"] = "zsh";
  EXPECT_EQ(find_login_shell(sys.probe()), "/bin/bash");
  sys.env["SHELL"] = "/usr/bin/zsh";
  // Absolute, but no such file exists yet, so the account's shell still wins; adding the file
  // below is what changes the result.
  EXPECT_EQ(find_login_shell(sys.probe()), "/bin/bash");
  sys.add_exe("/usr/bin/zsh");
  EXPECT_EQ(find_login_shell(sys.probe()), "/usr/bin/zsh");
  auto chosen = resolve_shell(powershell, sys.probe());
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->program, "/usr/bin/zsh");
  EXPECT_TRUE(chosen->args.empty());

  // The default chain ends at /bin/sh even when nothing is found.
  FakeSystem empty;
  // An empty word takes the default chain, which succeeds with a /bin/sh that this system doesn't
  // even contain, whereas "powershell" above failed on an equally empty one.
  auto fallback = resolve_shell(ShellRequest{"", std::nullopt}, empty.probe());
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback->program, "/bin/sh");
}

TEST(ShellSelection, NoLogoRule) {
  // The rule has to ignore case and to split at backslashes as well, even where the platform's own
  // separator is the slash.
  for (const char* p : {"/opt/microsoft/powershell/7/pwsh", "/usr/bin/pwsh-preview", "C:\\TOOLS\\PWSH.EXE",
                        "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"})
    EXPECT_TRUE(wants_no_logo(p)) << p;
  // The last two contain "pwsh" in the file name, so a plain substring test would wrongly accept
  // them.
  for (const char* p : {"/bin/bash", "/bin/sh", "/usr/bin/pwsh.sh", "/usr/bin/mypwsh2"})
    EXPECT_FALSE(wants_no_logo(p)) << p;
}

}  // namespace
}  // namespace dravelo
