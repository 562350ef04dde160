#include "git_test_util.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "platform/paths.hpp"
#include "support/text.hpp"

namespace dravelo::testing {

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* v = std::getenv(name)) old_ = v;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

StubGit::StubGit(const std::string& extra, bool pass_through, int exit_code)
    : script_(dir_.path() / "git"), log_(dir_.path() / "calls.log") {
  isolate_git_environment();
  auto real = platform::find_program("git");
  std::string text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log_.string() +
                     "'; done\nprintf '@@end@@\\n' >> '" + log_.string() + "'\n" + extra + "\n";
  if (pass_through && real)
    text += "exec '" + real->string() + "' \"$@\"\n";
  else
    text += "exit " + std::to_string(exit_code) + "\n";
  write_text(script_, text);
  ::chmod(script_.c_str(), 0755);
}

std::vector<std::vector<std::string>> StubGit::calls() const {
  std::vector<std::vector<std::string>> out;
  if (!fs::exists(log_)) return out;
  std::vector<std::string> current;
  for (const auto& line : split_lines(read_text(log_))) {
    if (line == "@@end@@") {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return out;
}

void use_git_program(Host& host, const fs::path& program) {
  std::lock_guard<std::mutex> lock(host.state().git_path_cache.resolved_mu);
  host.state().git_path_cache.resolved = program;
}

json invoke_ok(Host& host, const std::string& command, const json& args) {
  Answer a = host.invoke(command, args);
  EXPECT_TRUE(a.ok) << command << " failed: " << a.error;
  return a.value;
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
