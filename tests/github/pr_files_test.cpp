#include "gh_service/github_api.hpp"
#include "github_fixture.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

class PrFilesTest : public GithubTest {
 protected:
  void SetUp() override {
    GithubTest::SetUp();
    sign_in("tok-f");
  }
  Answer call(const char* command) { return invoke(command, {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}); }
};

json file_item(const std::string& name) {
  return json{{"filename", name}, {"status", "modified"}, {"additions", 2},
              {"deletions", 1},   {"changes", 3},         {"sha", "ignored"}};
}

}  // namespace

TEST_F(PrFilesTest, FilesLeaveMissingPatchAndPreviousNameOut) {
  json with_patch = file_item("a.cpp");
  with_patch["patch"] = "@@ -1 +1 @@\n-a\n+b";
  json renamed = file_item("new.cpp");
  renamed["status"] = "renamed";
  renamed["previous_filename"] = "old.cpp";
  renamed["patch"] = nullptr;
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::json(200, json::array({with_patch, renamed})));
  auto a = call("github_pr_files");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(),
            R"({"files":[{"additions":2,"changes":3,"deletions":1,"filename":"a.cpp","patch":"@@ -1 +1 @@\n-a\n+b",)"
            R"("status":"modified"},{"additions":2,"changes":3,"deletions":1,"filename":"new.cpp",)"
            R"("previousFilename":"old.cpp","status":"renamed"}]})");
  EXPECT_EQ(server.only_request().target, "/repos/octo/tools/pulls/12/files?per_page=100");

  struct BadCount {
    const char* key;
    const char* value;
  } bad_counts[] = {{"additions", "-1"}, {"additions", "1.5"}, {"changes", "10.0"}, {"deletions", "1e2"}};
  for (const auto& bad : bad_counts) {
    std::string body = R"([{"filename":"a","status":"added")";
    for (const char* key : {"additions", "deletions", "changes"})
      body += std::string(",\"") + key + "\":" + (std::string(key) == bad.key ? bad.value : "0");
    body += "}]";
    server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::text(200, body, "application/json"));
    EXPECT_EQ(call("github_pr_files").error, "error decoding response body") << body;
  }
  std::string twice = R"([{"filename":"a","status":"added","additions":1,"additions":1,"deletions":0,"changes":1}])";
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::text(200, twice, "application/json"));
  EXPECT_EQ(call("github_pr_files").error, "error decoding response body");
  json no_changes = file_item("a");
  no_changes.erase("changes");
  server.on("GET", "/repos/octo/tools/pulls/12/files",
            FakeReply::json(200, json::array({file_item("ok"), no_changes})));
  EXPECT_EQ(call("github_pr_files").error, "error decoding response body");
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::json(404, json::object()));
  EXPECT_EQ(call("github_pr_files").error, "GitHub PR files error: 404 Not Found");
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::json(200, json::array()));
  EXPECT_EQ(call("github_pr_files").value, json({{"files", json::array()}}));
}

TEST_F(PrFilesTest, DiffAsksForTheDiffMediaTypeAndKeepsTheTextWhole) {
  const std::string diff = "diff --git a/x b/x\n+caf\xff\n\n";
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(200, diff, "text/x-diff; charset=latin1"));
  auto a = call("github_pr_diff");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["diff"], "diff --git a/x b/x\n+caf\xEF\xBF\xBD\n\n");
  auto req = server.only_request();
  EXPECT_EQ(req.target, "/repos/octo/tools/pulls/12");
  EXPECT_EQ(req.header("Accept"), "application/vnd.github.v3.diff");
  EXPECT_EQ(req.header("User-Agent"), "Dravelo-Desktop");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-f");

  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(200, "", "text/x-diff"));
  EXPECT_EQ(call("github_pr_diff").value, json({{"diff", ""}}));
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(404, "Not Found"));
  EXPECT_EQ(call("github_pr_diff").error, "GitHub PR diff error: 404 Not Found");
  // GitHub's reason, as every other read gives it.
  server.on("GET", "/repos/octo/tools/pulls/12",
            FakeReply::json(403, json{{"message", "Resource not accessible by integration"}}));
  EXPECT_EQ(call("github_pr_diff").error,
            "GitHub PR diff error: 403 Forbidden: Resource not accessible by integration");
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(404, json{{"message", "404 Not Found"}}));
  EXPECT_EQ(call("github_pr_diff").error, "GitHub PR diff error: 404 Not Found");

  http::set_default_limits(http::Limits{std::chrono::seconds(5), std::chrono::milliseconds(200)});
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::stalled_body(200, std::string(4000, 'd')));
  EXPECT_EQ(call("github_pr_diff").error, "timed out reading response body");
}

TEST_F(PrFilesTest, AnswersPastTheBoundAreRefusedAsTooLarge) {
  const std::string too_large = "GitHub answer too large (over 16 MiB)";
  // Exactly the bound is read; one byte more, with its length declared, is not.
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(200, std::string(github::kAnswerLimit, 'd')));
  auto a = call("github_pr_diff");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["diff"].get_ref<const std::string&>().size(), github::kAnswerLimit);
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(200, std::string(github::kAnswerLimit + 1, 'd')));
  EXPECT_EQ(call("github_pr_diff").error, too_large);

  // Answers that never end, with long limits: reading stops at the bound.
  http::set_default_limits(http::Limits{std::chrono::seconds(30), std::chrono::seconds(30)});
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::endless_body(200, std::string(65536, 'd'), "text/x-diff"));
  EXPECT_EQ(call("github_pr_diff").error, too_large);
  std::string items;
  for (int i = 0; i < 200; ++i) items += file_item("f" + std::to_string(i)).dump() + ",";
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::endless_body(200, items));
  EXPECT_EQ(call("github_pr_files").error, too_large);
}
