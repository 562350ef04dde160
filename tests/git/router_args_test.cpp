// How the git commands' arguments are decoded and guarded by the router.
#include <gtest/gtest.h>

#include "git_test_util.hpp"

namespace dravelo {
namespace {

using testing::Host;
using testing::invoke_err;
using testing::StubGit;

TEST(GitArguments, DecodingTextsNameTheFirstBadKey) {
  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"git_status",
       {{"path", 5}},
       "invalid args `path` for command `git_status`: invalid type: integer `5`, expected a string"},
      {"git_status",
       {{"path", nullptr}},
       "invalid args `path` for command `git_status`: invalid type: null, expected a string"},
      {"git_commit", json::object(),
       "invalid args `path` for command `git_commit`: command git_commit missing required key path"},
      {"git_clone",
       {{"url", "u"}, {"dir", "/tmp/x"}, {"depth", 2.5}},
       "invalid args `depth` for command `git_clone`: invalid type: floating point `2.5`, expected u32"},
      {"git_diff",
       {{"path", "/tmp"}, {"file", "f"}, {"kind", "staged"}, {"ignoreWhitespace", "yes"}},
       "invalid args `ignoreWhitespace` for command `git_diff`: invalid type: string \"yes\", expected a boolean"},
      {"git_add",
       {{"path", "/tmp"}, {"files", "a.txt"}},
       "invalid args `files` for command `git_add`: invalid type: string \"a.txt\", expected a sequence"},
      {"git_stash_drop",
       {{"path", "/tmp"}, {"index", -1}},
       "invalid args `index` for command `git_stash_drop`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke_err(host, c.command, c.args), c.error) << c.command;
  EXPECT_TRUE(stub.calls().empty());
}

TEST(GitArguments, NullOptionalsAndExtraKeysAreIgnored) {
  testing::GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("init");
  Host host;
  StubGit stub("", false, 0);
  testing::use_git_program(host, stub.path());
  host.invoke("git_log", {{"path", repo.str()}, {"limit", nullptr}, {"extra", true}});
  host.invoke("git_log", {{"path", repo.str()}});
  auto calls = stub.calls();
  // The history walk's question about where the refs live is not the log.
  std::erase_if(calls, [](const auto& a) { return !a.empty() && a[0] == "rev-parse"; });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], calls[1]);
}

TEST(GitArguments, EveryCommandIsRouted) {
  Host host;
  const char* names[] = {"git_status",
                         "git_show",
                         "git_diff",
                         "git_blob_content",
                         "git_add",
                         "git_reset",
                         "git_restore",
                         "git_restore_all",
                         "git_clean",
                         "git_apply_cached",
                         "git_commit",
                         "git_commit_amend",
                         "git_commit_fixup",
                         "git_log",
                         "git_cherry_pick",
                         "git_revert",
                         "git_branch_list",
                         "git_branch_cleanup_candidates",
                         "git_branch_delete",
                         "git_branch_create",
                         "git_branch_checkout",
                         "git_clone",
                         "git_remote_add",
                         "git_pull",
                         "git_remote_ahead",
                         "git_is_repo",
                         "git_get_remote_origin",
                         "git_fetch",
                         "git_push",
                         "git_tag_list",
                         "git_tag_create",
                         "git_tag_delete",
                         "git_stash_push",
                         "git_stash_list",
                         "git_stash_pop",
                         "git_stash_drop",
                         "git_stash_apply",
                         "git_gitignore_templates"};
  for (const char* name : names) {
    testing::Answer a = host.invoke(name, {{"path", "/a/../b"}, {"dir", "/a/../b"}, {"url", "u"}});
    EXPECT_NE(a.error, "Command " + std::string(name) + " not found") << name;
  }
  EXPECT_EQ(host.invoke("git:status", {{"path", "/tmp"}}).error, "Command git:status not found");
}

}  // namespace
}  // namespace dravelo
