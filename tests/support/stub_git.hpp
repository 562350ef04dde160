#pragma once
// A recording stand-in for Git, for tests where the exact argument list is
// what matters.
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace dravelo::testing {

// A shell script standing in for Git: it appends its arguments (one per line,
// then a line "@@end@@") to a log, runs `extra` (shell text) and then either execs
// the real Git with the same arguments or exits with `exit_code`.
class StubGit {
 public:
  explicit StubGit(const std::string& extra = "", bool pass_through = true, int exit_code = 0);
  const fs::path& path() const { return script_; }
  const fs::path& dir() const { return dir_.path(); }
  // The argument lists of every call so far.
  std::vector<std::vector<std::string>> calls() const;

 private:
  TempDir dir_;
  fs::path script_;
  fs::path log_;
};

}  // namespace dravelo::testing
