#include "git_test_util.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "git_service/git_context.hpp"
#include "platform/paths.hpp"
#include "support/text.hpp"

namespace dravelo::testing {

void use_git_program(Host& host, const fs::path& program) {
  std::lock_guard<std::mutex> lock(host.state().git.locator.resolved_mu);
  host.state().git.locator.resolved = program;
}

json invoke_ok(Host& host, const std::string& command, const json& args) {
  Answer a = host.invoke(command, args);
  EXPECT_TRUE(a.ok) << command << " failed: " << a.error;
  return a.value;
}

std::string head_commit(const fs::path& repo) { return trim(git(repo, {"rev-parse", "HEAD"})); }

DivergedClone::DivergedClone(const std::string& local_message) {
  GitRepo seed;
  seed.write("base.txt", "base\n");
  seed.commit_all("base");
  seed.git({"push", "-q", remote.url(), "main"});
  git(dir.path(), {"clone", "-q", remote.url(), work.string()});
  seed.write("theirs.txt", "theirs\n");
  seed.commit_all("theirs");
  seed.git({"push", "-q", remote.url(), "main"});
  write_text(work / "ours.txt", "ours\n");
  git(work, {"add", "ours.txt"});
  git(work, {"commit", "-q", "--cleanup=verbatim", "-m", local_message});
}

std::string invoke_err(Host& host, const std::string& command, const json& args) {
  Answer a = host.invoke(command, args);
  EXPECT_FALSE(a.ok) << command << " succeeded: " << a.value.dump();
  return a.error;
}

std::string sized_text(size_t size) {
  std::string line = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789ab\n";
  std::string out;
  out.reserve(size);
  while (out.size() + line.size() <= size) out += line;
  out.append(size - out.size(), 'z');
  return out;
}

}  // namespace dravelo::testing
