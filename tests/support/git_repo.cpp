/*
 * Runs the real Git for tests, either as free functions or on a repository that lives in its own
 * temporary folder. Every path to Git first goes through isolate_git_environment, which changes
 * the environment of the whole process once. GitRepo's methods work relative to path_ and pass
 * through the throwing git function, so a failed step stops the test at that point.
 */
#include "support/git_repo.hpp"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/process.hpp"
#include "support/text.hpp"

namespace dravelo::testing {

void isolate_git_environment() {
  static std::once_flag once;
  static TempDir* home = nullptr;
  // Runs once, so later calls leave alone what a test has since changed in these variables. An
  // inherited GIT_DIR, GIT_WORK_TREE or GIT_INDEX_FILE would override the working folder each call
  // is given, hence their removal.
  std::call_once(once, [] {
    home = new TempDir();  // lives for the whole test process
    write_text(home->path() / ".gitconfig", "");
    ::setenv("HOME", home->path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", (home->path() / ".gitconfig").c_str(), 1);
    ::setenv("GIT_AUTHOR_NAME", "Test Author", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Test Author", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "author@example.com", 1);
    ::setenv("GIT_AUTHOR_DATE", "2024-01-01T12:00:00Z", 1);
    ::setenv("GIT_COMMITTER_DATE", "2024-01-01T12:00:00Z", 1);
    ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    ::unsetenv("GIT_INDEX_FILE");
  });
}

int git_status_code(const fs::path& cwd, const std::vector<std::string>& args, std::string* out) {
  isolate_git_environment();
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = args;
  spec.cwd = cwd;
  auto r = platform::run_process(spec);
  if (!r.ok()) throw std::runtime_error("cannot start git: " + r.error());
  // Standard output comes first and then all of standard error, not in the order they were
  // written.
  if (out) *out = r->out + r->err;
  return r->exit_code;
}

std::string git(const fs::path& cwd, const std::vector<std::string>& args) {
  isolate_git_environment();
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = args;
  spec.cwd = cwd;
  auto r = platform::run_process(spec);
  if (!r.ok()) throw std::runtime_error("cannot start git: " + r.error());
  if (r->exit_code != 0) {
    std::string cmd = "git";
    for (const auto& a : args) cmd += " " + a;
    // Standard error reaches the caller only through this message; on success it is dropped.
    throw std::runtime_error(cmd + " failed: " + r->err);
  }
  return r->out;
}

GitRepo::GitRepo() : path_(dir_.path() / "repo") {
  isolate_git_environment();
  fs::create_directories(path_);
  // Naming the branch keeps it independent of Git's built-in default. The qualified name is needed
  // because the member git hides the free function.
  testing::git(path_, {"init", "-q", "-b", "main"});
  testing::git(path_, {"config", "user.name", "Test Author"});
  testing::git(path_, {"config", "user.email", "author@example.com"});
  testing::git(path_, {"config", "commit.gpgsign", "false"});
}

GitRepo::GitRepo(BareTag) : path_(dir_.path() / "remote.git") {
  isolate_git_environment();
  fs::create_directories(path_);
  testing::git(path_, {"init", "-q", "--bare", "-b", "main"});
}

// TempDir cannot be copied or moved, so neither can GitRepo; this works because the returned
// temporary is built directly in the caller's object.
GitRepo GitRepo::bare() { return GitRepo(BareTag{}); }

void GitRepo::write(const std::string& rel, const std::string& text) const { write_text(path_ / rel, text); }
std::string GitRepo::read(const std::string& rel) const { return read_text(path_ / rel); }
std::string GitRepo::git(const std::vector<std::string>& args) const { return testing::git(path_, args); }

// Also stages deletions and untracked files. With nothing to commit, git commit exits non-zero and
// this throws.
std::string GitRepo::commit_all(const std::string& message) const {
  git({"add", "-A"});
  git({"commit", "-q", "-m", message});
  return trim(git({"rev-parse", "HEAD"}));
}

}  // namespace dravelo::testing
