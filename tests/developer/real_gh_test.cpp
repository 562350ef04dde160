// The offline commands against the real GitHub CLI, with its configuration
// in a temporary folder and no token in the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "commands/developer/dev_commands.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/invoke.hpp"

namespace dravelo::testing {
namespace {

class RealGh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::find_program("gh")) << "gh is installed by scripts/setup";
    ::setenv("GH_CONFIG_DIR", (tmp.path() / "gh-config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (tmp.path() / "state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp.path() / "cache").c_str(), 1);
    ::setenv("GH_NO_UPDATE_NOTIFIER", "1", 1);
    ::setenv("GH_PROMPT_DISABLED", "1", 1);
    for (const char* v : {"GH_TOKEN", "GITHUB_TOKEN", "GH_ENTERPRISE_TOKEN", "GITHUB_ENTERPRISE_TOKEN", "GH_HOST"})
      ::unsetenv(v);
  }
  TempDir tmp;
  Host host;
};

TEST_F(RealGh, VersionAndSignedOutStatus) {
  Answer v = host.invoke("dev_gh_version");
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_EQ(v.value["installed"], true);
  EXPECT_EQ(v.value["version"].get<std::string>().rfind("gh version ", 0), 0u) << v.value.dump();

  Answer s = host.invoke("dev_gh_auth_status");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.value["loggedIn"], false);
  EXPECT_NE(s.value["summary"].get<std::string>().find("not logged in"), std::string::npos) << s.value.dump();
}

TEST_F(RealGh, ConfigSetGetListAndAliases) {
  ASSERT_TRUE(host.invoke("dev_gh_config_set", {{"key", "editor"}, {"value", "nano -w"}}).ok);
  EXPECT_EQ(host.invoke("dev_gh_config_get", {{"key", "editor"}}).value.dump(), R"({"value":"nano -w"})");
  Answer list = host.invoke("dev_gh_config_list");
  ASSERT_TRUE(list.ok) << list.error;
  bool found = false;
  for (const auto& e : list.value["entries"])
    if (e["key"] == "editor") found = (e["value"] == "nano -w");
  EXPECT_TRUE(found) << list.value.dump();
  Answer bad = host.invoke("dev_gh_config_set", {{"key", "git_protocol"}, {"value", "carrier-pigeon"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.error.empty());

  // gh ships with the alias "co"; one set through gh itself is listed too.
  platform::ProcessSpec spec;
  spec.program = "gh";
  spec.args = {"alias", "set", "lgx", "run list --limit 1"};
  ASSERT_TRUE(platform::run_process(spec)->success());
  Answer aliases = host.invoke("dev_gh_alias_list");
  ASSERT_TRUE(aliases.ok) << aliases.error;
  const json& names = aliases.value["aliases"];
  EXPECT_NE(std::find(names.begin(), names.end(), json{{"name", "co"}, {"expansion", "pr checkout"}}), names.end())
      << names.dump();
  EXPECT_NE(std::find(names.begin(), names.end(), json{{"name", "lgx"}, {"expansion", "run list --limit 1"}}),
            names.end())
      << names.dump();
}

}  // namespace
}  // namespace dravelo::testing
