#pragma once
// The pieces of an external-tool launch that do not touch the system: the
// placeholder values of a path, their expansion into a native tool's
// arguments or a shell script, the checks on a tool command, and the spacing
// between two launches.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dravelo::shell {

// A copy of `text` without a leading "\\?\" verbatim prefix.
std::string strip_verbatim_prefix(std::string_view text);

// True when the ASCII-lower-cased text ends with a document extension
// (".md", ".json", ".png", ...): such a command is a file, not a program.
bool looks_like_document(std::string_view command);

// True when the command holds a character that makes it a path
// ("/", "\", ":", "*", "?", '"', "<", ">", "|").
bool is_path_like_command(std::string_view command);

// An absolute path: "/..." here, or a Windows drive root or network/device
// prefix.
bool is_absolute_path_text(std::string_view text);

// The path as a shell inside a Linux environment sees it: an absolute POSIX
// path is itself; a Windows drive path "C:\x\y" becomes "/mnt/c/x/y"; any
// other text gives "".
std::string wsl_path_of(std::string_view path_text);

struct ToolPlaceholders {
  std::string path;       // {path}
  std::string dir;        // {dir}
  std::string file_name;  // {fileName}
  std::string wsl_path;   // {wslPath}
};

// The four values for a canonical path. `is_file` says whether it names an
// existing file (then {dir} is its folder).
ToolPlaceholders placeholders_for(const std::string& canonical_text, bool is_file);

// Native tools: replaces in each argument "{path}", then "{dir}", then
// "{fileName}", then "{wslPath}", one after the other. The program gets each
// argument whole, so no quoting is involved.
std::vector<std::string> expand_native_args(const std::vector<std::string>& args, const ToolPlaceholders& values);

// Shell tools: the script run by bash. With no arguments it changes to the
// path and starts a login shell; otherwise the arguments joined by spaces.
// Each placeholder is replaced by its value quoted for the place it stands
// in (inside '...', inside "...", or bare), so a file name can never end a
// quote or start another command.
std::string build_shell_script(const std::vector<std::string>& args, const ToolPlaceholders& values);

// At most one tool launch per 750 ms. The time of the last launch that
// passed is kept for the whole process; the clock can be replaced in tests.
class LaunchSpacing {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kMinimumGap{750};

  // Records now and passes, or refuses with the "Slow down" text when the
  // last recorded launch is less than 750 ms ago.
  Status pass();

  void set_clock(Clock clock);
  void reset();

 private:
  std::mutex mu_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

LaunchSpacing& tool_launch_spacing();

}  // namespace dravelo::shell
