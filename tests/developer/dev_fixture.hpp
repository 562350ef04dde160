#pragma once
// Shared set-up of the developer-tool tests: a fake `gh` first on PATH that
// logs its arguments and plays scripted output, and a host over the router.
#include <gtest/gtest.h>

#include <string>

#include "support/desktop_env.hpp"
#include "support/fake_programs.hpp"
#include "support/invoke.hpp"

namespace dravelo::testing {

// Shell text of a fake's body: prints `out` and `err`, ends with `code`.
inline std::string scripted(const std::string& out, const std::string& err = "", int code = 0) {
  return "printf '%s' " + shell_quote(out) + "; printf '%s' " + shell_quote(err) + " >&2; (exit " +
         std::to_string(code) + ")";
}

class DevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.fakes.add("gh", scripted(""));
    env.fakes.take_calls();
  }
  void fake_gh(const std::string& body) { env.fakes.add("gh", body); }
  // The one call of the fake `gh` made by the last command.
  FakeCall gh_call() {
    auto calls = env.fakes.take_calls();
    EXPECT_EQ(calls.size(), 1u);
    if (calls.empty()) return {};
    EXPECT_EQ(calls.back().program, "gh");
    return calls.back();
  }

  DesktopEnv& env = DesktopEnv::get();
  TempDir tmp;
  Host host;
};

}  // namespace dravelo::testing
