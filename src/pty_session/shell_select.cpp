/*
 * Turns a requested shell and the terminal settings into a program and its arguments.
 * settle_shell_request runs first and pairs the requested word with a configured path where one
 * applies; resolve_shell then checks an explicit path or searches for a program. The resolving
 * functions look at files and the environment only through the ShellProbe they are given, and
 * nothing is kept between calls.
 */
#include "pty_session/shell_select.hpp"

#include <cstdlib>

#include "platform/pty.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace fs = std::filesystem;

namespace {

bool blank(const std::optional<std::string>& s) { return !s || trim(*s).empty(); }

std::optional<std::string> non_blank_trimmed(const std::string& s) {
  std::string t = trim(s);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string shell_word(const std::string& requested) { return ascii_lower(trim(requested)); }

bool path_like(const std::string& t) {
  return t.find('\\') != std::string::npos || t.find('/') != std::string::npos || ends_with(t, ".exe") ||
         ends_with(t, ".cmd") || ends_with(t, ".bat");
}

Result<std::string> check_shell_executable(const std::string& path, const ShellProbe& probe) {
  if (probe.is_file(fs::path(path))) return path;
  return err("Shell executable not found: " + path);
}

ShellChoice choice(std::string program) {
  ShellChoice c;
  // Has to come before the move below, after which `program` no longer holds the path.
  if (wants_no_logo(program)) c.args.push_back("-NoLogo");
  c.program = std::move(program);
  return c;
}

Result<ShellChoice> checked_choice(const std::string& path, const ShellProbe& probe) {
  DRAVELO_ASSIGN_OR_RETURN(std::string found, check_shell_executable(path, probe));
  return choice(std::move(found));
}

// Cannot fail: the last step answers /bin/sh without checking it, so a missing one shows only when
// the program is started.
ShellChoice default_chain(const ShellProbe& probe) {
  if (auto pwsh = find_pwsh(probe)) return choice(*pwsh);
  if (auto login = find_login_shell(probe)) return choice(*login);
  return choice(find_command_interpreter());
}

}  // namespace

ShellProbe ShellProbe::system() {
  ShellProbe p;
  p.env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  p.is_file = [](const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  };
  p.is_executable = [](const fs::path& path) { return platform::is_executable_file(path); };
  p.list_dir = [](const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error ends the loop instead of throwing; if it comes midway, the names gathered so far
    // are returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().filename().string());
    return out;
  };
  p.account_shell = [] { return platform::account_shell(); };
  return p;
}

ShellRequest settle_shell_request(const std::optional<std::string>& shell, const std::optional<std::string>& shell_path,
                                  const ShellSettings& settings) {
  ShellRequest r;
  // The setting may be blank too; resolve_shell then takes the default chain.
  r.shell = blank(shell) ? settings.shell : *shell;
  if (!blank(shell_path)) r.shell_path = *shell_path;
  // Both stages compare the trimmed, lower-cased word, so "Custom" or
  // " pwsh" keep their configured paths.
  std::string word = shell_word(r.shell);
  if (word == "pwsh") {
    // A path given as an argument wins over the setting. A blank setting leaves the path unset,
    // which makes resolve_shell search for pwsh but report an error for "custom".
    if (!r.shell_path) r.shell_path = non_blank_trimmed(settings.pwsh_path);
  } else if (word == "custom") {
    if (!r.shell_path) r.shell_path = non_blank_trimmed(settings.shell_path);
  } else {
    // A path sent along with another word is dropped: "cmd" with a path still runs /bin/sh.
    r.shell_path.reset();
  }
  return r;
}

Result<ShellChoice> resolve_shell(const ShellRequest& request, const ShellProbe& probe) {
  std::string t = trim(request.shell);
  std::string w = ascii_lower(t);
  if (t.empty()) return default_chain(probe);
  if (w == "custom") {
    std::optional<std::string> path = request.shell_path ? non_blank_trimmed(*request.shell_path) : std::nullopt;
    if (!path) return err("Custom shell path is empty \u2014 set it in Settings \u2192 General");
    return checked_choice(*path, probe);
  }
  // Passes on `t`, not `w`: file names on Linux are case-sensitive, so the lower-cased form serves
  // only to match words.
  if (path_like(t)) return checked_choice(t, probe);
  if (w == "powershell") {
    if (auto login = find_login_shell(probe)) return choice(*login);
    return err("Login shell not found");
  }
  if (w == "pwsh") {
    // A configured path that does not exist is an error; only an absent or blank one leads to the
    // search below.
    if (request.shell_path) {
      if (auto path = non_blank_trimmed(*request.shell_path)) return checked_choice(*path, probe);
    }
    if (auto pwsh = find_pwsh(probe)) return choice(*pwsh);
    return err("PowerShell 7 (pwsh) not found");
  }
  if (w == "cmd") return choice(find_command_interpreter());
  // An unknown word is no error: "fish" ends here and gets the same shell as a blank request.
  return default_chain(probe);
}

std::optional<std::string> find_pwsh(const ShellProbe& probe) {
  // The installed versions: the greatest version folder name, byte by byte
  // (7-preview over 7, 7 over 10).
  // Paths compare component by component, so "7" sorts before "7-preview".
  fs::path root(kPowerShellRoot);
  std::optional<fs::path> best;
  for (const std::string& entry : probe.list_dir(root)) {
    fs::path candidate = root / entry / "pwsh";
    // A version folder without a pwsh file is passed over, so a leftover folder cannot win by
    // name.
    if (!probe.is_file(candidate)) continue;
    if (!best || candidate.compare(*best) > 0) best = candidate;
  }
  if (best) return best->string();
  // Then the search path; the current folder is never searched, and .NET
  // global-tool shims are skipped.
  auto path = probe.env("PATH");
  if (!path) return std::nullopt;
  for (const std::string& dir : split(*path, ':')) {
    // Drops empty and relative entries, which both depend on the current folder: of
    // ":bin:/usr/bin" only /usr/bin is searched.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = (fs::path(dir) / "pwsh").string();
    if (candidate.find("/.dotnet/tools/") != std::string::npos) continue;
    if (probe.is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_login_shell(const ShellProbe& probe) {
  // An unusable candidate is skipped rather than reported, so a stale SHELL falls through to the
  // account's shell.
  auto usable = [&](const std::optional<std::string>& s) {
    return s && !s->empty() && (*s)[0] == '/' && probe.is_executable(fs::path(*s));
  };
  if (auto shell = probe.env("SHELL"); usable(shell)) return *shell;
  if (auto account = probe.account_shell(); usable(account)) return *account;
  if (probe.is_file(find_command_interpreter())) return find_command_interpreter();
  return std::nullopt;
}

std::string find_command_interpreter() { return "/bin/sh"; }

bool wants_no_logo(const std::string& program) {
  std::string lower = ascii_lower(program);
  // The ".exe" forms match as suffixes in either case, whatever separators the path has. The bare
  // names below must equal the whole file name: "/usr/bin/pwsh" matches, "/usr/bin/mypwsh" does
  // not.
  if (ends_with(lower, "pwsh.exe") || ends_with(lower, "powershell.exe")) return true;
  std::string name = fs::path(program).filename().string();
  return name == "pwsh" || name == "pwsh-preview";
}

}  // namespace dravelo
