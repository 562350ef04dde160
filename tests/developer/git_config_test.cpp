// Git configuration commands against a real Git with an isolated global
// file.
#include "commands/developer/dev_commands.hpp"
#include "dev_fixture.hpp"
#include "git_service/config.hpp"
#include "support/git_repo.hpp"

namespace dravelo::testing {
namespace {

class GitConfig : public DevTest {
 protected:
  GitRepo repo;
  fs::path global_file() const { return std::getenv("GIT_CONFIG_GLOBAL"); }
};

TEST_F(GitConfig, SetGetAcrossScopes) {
  json local = {{"path", repo.str()}};
  // No scope is the repository's own configuration.
  EXPECT_TRUE(
      host.invoke("dev_git_config_set", {{"key", "user.name"}, {"value", "Local Name"}, {"path", repo.str()}}).ok);
  EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "Local Name\n");
  EXPECT_EQ(host.invoke("dev_git_config_get", {{"key", "user.name"}, {"path", repo.str()}}).value.dump(),
            R"({"value":"Local Name"})");

  ASSERT_TRUE(
      host.invoke("dev_git_config_set",
                  {{"key", "alias.lg"}, {"value", "log --format=%h -x"}, {"scope", "global"}, {"path", repo.str()}})
          .ok);
  EXPECT_NE(read_text(global_file()).find("log --format=%h -x"), std::string::npos);
  EXPECT_EQ(host.invoke("dev_git_config_get", {{"key", "alias.lg"}, {"scope", "global"}}).value["value"],
            "log --format=%h -x");

  // Unset, spaces only, and outside any repository: null, never an error.
  EXPECT_EQ(host.invoke("dev_git_config_get", {{"key", "no.such"}, {"path", repo.str()}}).value.dump(),
            R"({"value":null})");
  ASSERT_TRUE(host.invoke("dev_git_config_set", {{"key", "x.blank"}, {"value", "   "}, {"path", repo.str()}}).ok);
  EXPECT_EQ(host.invoke("dev_git_config_get", {{"key", "x.blank"}, {"path", repo.str()}}).value.dump(),
            R"({"value":null})");
  EXPECT_EQ(host.invoke("dev_git_config_get", {{"key", "user.name"}, {"path", tmp.path().string()}}).value.dump(),
            R"({"value":null})");

  // Git's own refusal is the error; a bad scope is refused before Git runs.
  Answer bad = host.invoke("dev_git_config_set", {{"key", "nodot"}, {"value", "v"}, {"path", repo.str()}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("key does not contain a section"), std::string::npos) << bad.error;
  for (const char* scope : {"Global", " local", "worktree", ""}) {
    EXPECT_EQ(host.invoke("dev_git_config_get", {{"key", "a.b"}, {"scope", scope}}).error,
              "scope must be global, local, or system")
        << scope;
  }
  EXPECT_EQ(host.invoke("dev_git_config_list", {{"path", "x/../y"}}).error, "Path must not contain .. segments");
}

TEST_F(GitConfig, ListWithOrigins) {
  repo.git({"config", "--local", "alias.lg", "log --format=%h=x"});
  Answer a = host.invoke("dev_git_config_list", {{"path", repo.str()}});
  ASSERT_TRUE(a.ok) << a.error;
  bool found = false;
  for (const auto& e : a.value["entries"]) {
    EXPECT_EQ(e["origin"], ".git/config") << e.dump();
    if (e["key"] == "alias.lg") {
      found = true;
      EXPECT_EQ(e, json::parse(R"({"origin":".git/config","key":"alias.lg","value":"log --format=%h=x"})"));
    }
  }
  EXPECT_TRUE(found);

  write_text(global_file(), "[core]\n\teditor = vim\n[x]\n\tflag\n");
  a = host.invoke("dev_git_config_list", {{"scope", "global"}, {"path", repo.str()}});
  ASSERT_TRUE(a.ok) << a.error;
  // Without --show-origin there is no origin; a key without a value is left out.
  EXPECT_EQ(a.value.dump(), R"({"entries":[{"key":"core.editor","value":"vim"}]})");
  write_text(global_file(), "");
}

TEST(ShowOriginLine, Table) {
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"file:.git/config\tcore.bare=false", R"({"origin":".git/config","key":"core.bare","value":"false"})"},
      {"alias.lg=log --format=%h", R"({"key":"alias.lg","value":"log --format=%h"})"},
      {"  file:/a b/c\tk=v=w  ", R"({"origin":"/a b/c","key":"k","value":"v=w"})"},
      {"command line:\tk=v", R"({"key":"command line:\tk","value":"v"})"},
      {"file:x\tnovalue", "null"},
      {"file:x\tk\t=v", R"({"origin":"x","key":"k\t","value":"v"})"},
      {"novalue", "null"},
      {"   ", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(git::parse_show_origin_line(c.line).dump(), c.expected) << c.line;
}

TEST_F(GitConfig, EditOpensTheScopesFileInTheTextEditor) {
  Answer a = host.invoke("dev_git_config_edit", {{"path", repo.str()}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(a.value.is_null());
  auto call = env.fakes.wait_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->program, "fake-editor");
  EXPECT_EQ(call->args, std::vector<std::string>{(fs::canonical(repo.path()) / ".git" / "config").string()});

  fs::remove(global_file());
  a = host.invoke("dev_git_config_edit", {{"scope", "global"}});
  ASSERT_TRUE(a.ok) << a.error;
  call = env.fakes.wait_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, std::vector<std::string>{global_file().string()});
  write_text(global_file(), "");

  EXPECT_EQ(host.invoke("dev_git_config_edit", {{"path", tmp.path().string()}}).error,
            "Could not resolve local git config path");
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

}  // namespace
}  // namespace dravelo::testing
