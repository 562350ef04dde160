/*
 * Generates a script that logs its arguments and then acts as Git or just exits, and parses that
 * log back into one argument list per call.
 */
#include "support/stub_git.hpp"

#include <sys/stat.h>

#include "platform/paths.hpp"
#include "support/git_repo.hpp"
#include "support/text.hpp"

namespace dravelo::testing {

StubGit::StubGit(const std::string& extra, bool pass_through, int exit_code)
    : script_(dir_.path() / "git"), log_(dir_.path() / "calls.log") {
  isolate_git_environment();
  auto real = platform::find_program("git");
  std::string text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log_.string() +
                     "'; done\nprintf '@@end@@\\n' >> '" + log_.string() + "'\n" + extra + "\n";
  // With no real Git found, the script exits with exit_code even when pass_through is set.
  if (pass_through && real)
    text += "exec '" + real->string() + "' \"$@\"\n";
  else
    text += "exit " + std::to_string(exit_code) + "\n";
  write_text(script_, text);
  ::chmod(script_.c_str(), 0755);
}

std::vector<std::vector<std::string>> StubGit::calls() const {
  std::vector<std::vector<std::string>> out;
  // The log first appears when the script is called.
  if (!fs::exists(log_)) return out;
  std::vector<std::string> current;
  for (const auto& line : split_lines(read_text(log_))) {
    // The lines -C, /w, @@end@@ give one call with two arguments, and a marker alone gives an
    // empty list. Lines after the last marker are left out.
    if (line == "@@end@@") {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return out;
}

}  // namespace dravelo::testing
