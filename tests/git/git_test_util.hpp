#pragma once
// Helpers of the git family's tests: a Host over real repositories, and a
// recording stand-in for Git where the exact argument list is what matters.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/git_repo.hpp"
#include "support/invoke.hpp"

namespace dravelo::testing {

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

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

// Makes the host run `git` as found at `program` (skipping the search).
void use_git_program(Host& host, const fs::path& program);

// Invokes a command that must succeed and returns its value.
json invoke_ok(Host& host, const std::string& command, const json& args);
// Invokes a command that must fail and returns its error text.
std::string invoke_err(Host& host, const std::string& command, const json& args);

// The text of a file of `size` bytes made of repeated lines.
std::string sized_text(size_t size);

}  // namespace dravelo::testing
