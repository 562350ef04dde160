#pragma once
// Which program a terminal session runs. Two stages: the requested shell and
// its path are settled from the spawn arguments and the settings; then the
// executable is resolved on this machine. On Linux the shell words map to:
//   "pwsh"       PowerShell 7 (under /opt/microsoft/powershell/<version>/ or
//                on PATH),
//   "powershell" the user's login shell ($SHELL, else the account's shell,
//                else /bin/sh),
//   "cmd"        /bin/sh,
//   "custom"     the configured path;
// anything else (or nothing) takes the first of pwsh, the login shell and
// /bin/sh. A value with "/" or "\" or ending ".exe", ".cmd" or ".bat" is
// itself a path. Only PowerShell gets "-NoLogo".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dravelo {

// What the selection may look at; replaced in tests.
struct ShellProbe {
  std::function<std::optional<std::string>(const std::string&)> env;
  // An existing file (not a folder), links followed.
  std::function<bool(const std::filesystem::path&)> is_file;
  // An existing file that this user may execute.
  std::function<bool(const std::filesystem::path&)> is_executable;
  // Entry names of a folder (empty when it cannot be listed).
  std::function<std::vector<std::string>(const std::filesystem::path&)> list_dir;
  // The shell of the user's account entry, if any.
  std::function<std::optional<std::string>()> account_shell;

  // The running system.
  static ShellProbe system();
};

inline constexpr const char* kPowerShellRoot = "/opt/microsoft/powershell";

struct ShellRequest {
  std::string shell;                      // as requested, untrimmed
  std::optional<std::string> shell_path;  // only for "pwsh" and "custom"
};

// The three terminal settings the choice looks at, as stored.
struct ShellSettings {
  std::string shell;       // "powershell", "pwsh", "cmd", "custom", ...
  std::string shell_path;  // the "custom" shell's path
  std::string pwsh_path;   // PowerShell 7's path
};

// First stage: the `shell` and `shellPath` arguments (absent or blank: not
// given) against the terminal settings.
ShellRequest settle_shell_request(const std::optional<std::string>& shell, const std::optional<std::string>& shell_path,
                                  const ShellSettings& settings);

struct ShellChoice {
  std::string program;
  std::vector<std::string> args;  // {"-NoLogo"} for PowerShell, else none
};

// Second stage: the executable, or one of the error texts.
Result<ShellChoice> resolve_shell(const ShellRequest& request, const ShellProbe& probe);

// The pieces, for tests.
std::optional<std::string> find_pwsh(const ShellProbe& probe);
std::optional<std::string> find_login_shell(const ShellProbe& probe);
std::string find_command_interpreter();
bool wants_no_logo(const std::string& program);

}  // namespace dravelo
