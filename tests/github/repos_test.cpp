/*
 * Checks the commands that read repositories and workflow runs, along with the date that trending
 * searches start from. Tests register replies on the fixture's fake server, invoke a command, and
 * compare both the mapped answer and the exact request target, since the query string is part of
 * what is promised. Trending depends on the current time, so ReposTest can replace the
 * process-wide clock and puts it back after each test. Search and runs work signed out, while my
 * repos needs a token. The last test goes through a table of token commands and checks that each
 * refuses without sending anything.
 */
#include "gh_service/github_api.hpp"
#include "gh_service/repo_records.hpp"
#include "github_fixture.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

// Adds a replaceable clock to the GitHub fixture.
class ReposTest : public GithubTest {
 protected:
  // The clock is set through a free function and outlives the fixture object. Without this reset,
  // a fixed time would carry over into whichever test runs next in the same process.
  void TearDown() override {
    github::set_wall_clock(nullptr);
    GithubTest::TearDown();
  }
  // Freezes the clock at a number of seconds since 1970 in UTC. The lambda copies the number,
  // because it is called after this method has returned.
  void set_clock(int64_t seconds) {
    github::set_wall_clock([seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); });
  }
};

// A repository with every mapped member filled in, plus an id that doesn't appear in the answer.
json repo_item(const std::string& name) {
  return json{{"full_name", name},
              {"html_url", "https://w/" + name},
              {"description", "d"},
              {"stargazers_count", 10},
              {"language", "C++"},
              {"forks_count", 2},
              {"owner", {{"login", "o"}, {"avatar_url", "https://a/o"}}},
              {"clone_url", "https://w/" + name + ".git"},
              {"private", true},
              {"updated_at", "2024-01-01T00:00:00Z"},
              {"id", 1}};
}

// The least a repository may hold: name, URL and the two counts. The optional members are either
// null (description, owner, private) or absent (language, clone_url, updated_at), so one item
// covers both forms.
json bare_item(const std::string& name) {
  return json{{"full_name", name},      {"html_url", "h"},  {"stargazers_count", 0}, {"forks_count", 0},
              {"description", nullptr}, {"owner", nullptr}, {"private", nullptr}};
}

}  // namespace

// The result is the UTC calendar day 604800 seconds before now. At 1709856000, midnight of
// 2024-03-08, it is 2024-03-01; one second earlier it is still 2024-02-29. Times before 1970 are
// raised to 0 first, which is why minus 400 days gives the same 1969-12-25 as 0, although the
// result itself may lie before 1970.
TEST(TrendingDate, SevenDaysBeforeNowInUtc) {
  struct Case {
    int64_t now;
    const char* expected;
  } cases[] = {
      {1709812800, "2024-02-29"},  // 2024-03-07 12:00:00
      {1709856000, "2024-03-01"},  // 2024-03-08 00:00:00
      {1709855999, "2024-02-29"},  // one second earlier
      {0, "1969-12-25"},
      {-86400 * 400, "1969-12-25"},  // before 1970 counts as 1970-01-01
      {1, "1969-12-25"},
      {604800, "1970-01-01"},
      {951782400 + 604800, "2000-02-29"},  // 2000-02-29 + 7 days
      {253402300799, "9999-12-24"},
  };
  for (const auto& c : cases) EXPECT_EQ(github::trending_start_date(c.now), c.expected) << c.now;
}

TEST_F(ReposTest, SearchSendsTheTrimmedQuery) {
  server.on("GET", "/search/repositories",
            FakeReply::json(200, json{{"total_count", 2}, {"items", {repo_item("o/a"), bare_item("o/b")}}}));
  auto a = invoke("github_search_repos", {{"query", "  kotlin  "}});
  ASSERT_TRUE(a.ok) << a.error;
  // The owner's avatar_url is lifted to the top level as avatarUrl, and the counts are renamed to
  // stars and forks.
  EXPECT_EQ(a.value["repos"][0].dump(),
            R"({"avatarUrl":"https://a/o","cloneUrl":"https://w/o/a.git","description":"d","forks":2,"fullName":"o/a",)"
            R"("language":"C++","private":true,"stars":10,"updatedAt":"2024-01-01T00:00:00Z","url":"https://w/o/a"})");
  // Null and absent members give the same result: an empty string for text and false for private.
  // No member is left out of the answer.
  EXPECT_EQ(
      a.value["repos"][1].dump(),
      R"({"avatarUrl":"","cloneUrl":"","description":"","forks":0,"fullName":"o/b","language":"","private":false,)"
      R"("stars":0,"updatedAt":"","url":"h"})");
  auto req = server.only_request();
  // Only the outer spaces are removed. Sort order and page size are fixed by the command.
  EXPECT_EQ(req.target, "/search/repositories?q=kotlin&sort=stars&order=desc&per_page=30");
  EXPECT_FALSE(req.has_header("Authorization"));

  sign_in("tok-s");
  server.clear_requests();
  invoke("github_search_repos", {{"query", "stars:>1000"}});
  req = server.only_request();
  // The colon and the greater-than sign are encoded, so a search qualifier reaches GitHub as part
  // of q. The token is sent when there is one, though the search doesn't need it.
  EXPECT_EQ(req.target, "/search/repositories?q=stars%3A%3E1000&sort=stars&order=desc&per_page=30");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-s");

  server.clear_requests();
  // U+3000 is the ideographic space, so trimming has to know Unicode white space and not just
  // ASCII. What remains is empty and is refused before a request is made.
  EXPECT_EQ(invoke("github_search_repos", {{"query", " \u3000 "}}).error, "Search query is required");
  EXPECT_EQ(server.request_count(), 0u);
}

// Unlike missing optional members, members of the wrong type fail the whole search, even for
// optional ones such as owner and private.
TEST_F(ReposTest, SearchDecodeFailures) {
  std::vector<std::string> bodies = {
      R"({"total_count":0})",
      R"({"items":null})",
      R"([])",
  };
  // The counts are spliced in as text because their spelling matters: 10.0 and 1e1 equal ten but
  // are written as floating-point numbers, and only whole-number notation is accepted. The rest of
  // the item is valid, so the count alone causes the failure.
  for (const char* count : {"-1", "2.5", "10.0", "1e1"})
    bodies.push_back(std::string(R"({"items":[{"full_name":"a","html_url":"h","forks_count":0,"stargazers_count":)") +
                     count + "}]}");
  bodies.push_back(R"({"items":[{"full_name":"a","html_url":"h","forks_count":0,"stargazers_count":1,"owner":"o"}]})");
  bodies.push_back(
      R"({"items":[{"full_name":"a","html_url":"h","forks_count":0,"stargazers_count":1,"private":"no"}]})");
  // A repeated full_name is an error; neither the first nor the last value is silently chosen.
  bodies.push_back(
      R"({"items":[{"full_name":"a","full_name":"b","html_url":"h","forks_count":0,"stargazers_count":1}]})");
  for (const auto& body : bodies) {
    server.on("GET", "/search/repositories", FakeReply::text(200, body, "application/json"));
    EXPECT_EQ(invoke("github_search_repos", {{"query", "x"}}).error, "error decoding response body") << body;
  }
  // An empty items array is a valid answer, in contrast to the missing and null ones above.
  server.on("GET", "/search/repositories", FakeReply::json(200, json{{"items", json::array()}}));
  EXPECT_EQ(invoke("github_search_repos", {{"query", "x"}}).value, json({{"repos", json::array()}}));
  server.on("GET", "/search/repositories", FakeReply::json(422, json::object()));
  EXPECT_EQ(invoke("github_search_repos", {{"query", "x"}}).error, "GitHub search error: 422 Unprocessable Entity");
}

TEST_F(ReposTest, TrendingQueryFromTheClockAndLanguage) {
  // Seven days before this is 2024-02-29, the date expected in the base query below. The clock has
  // to be set before the command is invoked.
  set_clock(1709812800);  // 2024-03-07 12:00:00 UTC
  server.on("GET", "/search/repositories", FakeReply::json(200, json{{"items", json::array()}}));
  const std::string base = "/search/repositories?q=created%3A%3E2024-02-29";
  const std::string tail = "&sort=stars&order=desc&per_page=30";
  // query is what the language argument adds between the date and the sort parameters. Absent,
  // null, blank and "all" add nothing. The match with "all" is made after trimming and is
  // case-sensitive, so "All" is searched as a language name. The joining plus stands for a space,
  // which is why the pluses of C++ must be sent as %2B.
  struct Case {
    json args;
    std::string query;
  } cases[] = {
      {json::object(), ""},
      {{{"language", nullptr}}, ""},
      {{{"language", "  "}}, ""},
      {{{"language", "all"}}, ""},
      {{{"language", " all "}}, ""},
      {{{"language", "All"}}, "+language%3AAll"},
      {{{"language", " kotlin "}}, "+language%3Akotlin"},
      {{{"language", "C++"}}, "+language%3AC%2B%2B"},
  };
  for (const auto& c : cases) {
    // The loop makes one request per case, and only_request has to see just the latest.
    server.clear_requests();
    auto a = invoke("github_trending", c.args);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(server.only_request().target, base + c.query + tail) << c.args.dump();
  }
  server.on("GET", "/search/repositories", FakeReply::json(403, json::object()));
  EXPECT_EQ(invoke("github_trending").error, "GitHub trending error: 403 Forbidden");
}

TEST_F(ReposTest, MyRepos) {
  // The refusal is checked before sign_in, while the request count can still prove that nothing
  // was sent.
  EXPECT_EQ(invoke("github_list_my_repos").error, "Sign in to GitHub to use Radazaru");
  EXPECT_EQ(server.request_count(), 0u);
  sign_in("tok-m");
  // Both items have the same full name on purpose: duplicates are kept, in the order GitHub sent
  // them.
  server.on("GET", "/user/repos", FakeReply::json(200, json::array({repo_item("o/a"), bare_item("o/a")})));
  auto a = invoke("github_list_my_repos");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["repos"].size(), 2u);
  EXPECT_EQ(a.value["repos"][1]["fullName"], "o/a");
  auto req = server.only_request();
  // The commas in affiliation are sent as they are, not percent-encoded.
  EXPECT_EQ(req.target, "/user/repos?sort=updated&per_page=50&affiliation=owner,collaborator,organization_member");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-m");

  json no_stars = repo_item("o/c");
  no_stars.erase("stargazers_count");
  // The reply must be a bare array, not an object with items as in a search, and a repository
  // without its star count fails the list.
  for (const json& bad : {json{{"items", json::array()}}, json::array({no_stars})}) {
    server.on("GET", "/user/repos", FakeReply::json(200, bad));
    EXPECT_EQ(invoke("github_list_my_repos").error, "error decoding response body");
  }
  server.on("GET", "/user/repos", FakeReply::json(401, json::object()));
  EXPECT_EQ(invoke("github_list_my_repos").error, "GitHub my repos error: 401 Unauthorized");
}

// GitHub's own message is added after the status when it tells more than the status does. It is
// left out when it repeats the reason phrase, is blank, isn't a string, or when the body isn't
// JSON. Long messages are cut: 300 characters become the first 280 and an ellipsis.
TEST_F(ReposTest, RefusedReadCarriesGitHubsMessage) {
  sign_in();
  const std::string rate = "API rate limit exceeded for user ID 1. If you reach out to GitHub Support, include ...";
  struct Case {
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {FakeReply::json(403, json{{"message", rate}, {"documentation_url", "https://docs.github.com/rest"}}),
       "GitHub my repos error: 403 Forbidden: " + rate},
      // A message that only repeats the status adds nothing.
      {FakeReply::json(404, json{{"message", "Not Found"}}), "GitHub my repos error: 404 Not Found"},
      {FakeReply::json(403, json{{"message", "  "}}), "GitHub my repos error: 403 Forbidden"},
      {FakeReply::json(403, json{{"message", 5}}), "GitHub my repos error: 403 Forbidden"},
      {FakeReply::text(502, "<html>Bad gateway</html>"), "GitHub my repos error: 502 Bad Gateway"},
      {FakeReply::json(403, json{{"message", std::string(300, 'x')}}),
       "GitHub my repos error: 403 Forbidden: " + std::string(280, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    server.on("GET", "/user/repos", c.reply);
    EXPECT_EQ(invoke("github_list_my_repos").error, c.expected);
  }
}

TEST_F(ReposTest, ActionsRuns) {
  json done = {{"id", 123},
               {"name", "CI"},
               {"status", "completed"},
               {"conclusion", "success"},
               {"html_url", "https://w/run/123"},
               {"created_at", "c"},
               {"display_title", "Fix"},
               {"head_sha", "abc"},
               {"head_branch", "main"},
               {"run_number", 5}};
  // A run still in progress, without name, title, sha or branch.
  json running = {
      {"id", 124}, {"status", "in_progress"}, {"conclusion", nullptr}, {"html_url", "u"}, {"created_at", "c"}};
  server.on("GET", "/repos/octo/tools/actions/runs",
            FakeReply::json(200, json{{"total_count", 2}, {"workflow_runs", {done, running}}}));
  auto a = invoke("github_list_runs", {{"owner", "octo"}, {"repo", "tools"}});
  ASSERT_TRUE(a.ok) << a.error;
  // The numeric id becomes a string, so a page script can't lose digits of a large id.
  EXPECT_EQ(a.value["runs"][0].dump(),
            R"({"conclusion":"success","createdAt":"c","headBranch":"main","headSha":"abc","id":"123",)"
            R"("status":"completed","title":"Fix","url":"https://w/run/123","workflow":"CI"})");
  // A missing name turns into the word workflow, while other missing text becomes empty. The
  // conclusion stays null, so an unfinished run can be told from one with a result.
  EXPECT_EQ(a.value["runs"][1].dump(), R"({"conclusion":null,"createdAt":"c","headBranch":"","headSha":"","id":"124",)"
                                       R"("status":"in_progress","title":"","url":"u","workflow":"workflow"})");
  auto req = server.only_request();
  // Without a limit argument, five runs are asked for.
  EXPECT_EQ(req.target, "/repos/octo/tools/actions/runs?per_page=5");
  EXPECT_FALSE(req.has_header("Authorization"));

  struct Limit {
    json limit;
    // Null means the default of 5, and other values are brought into the range 1 to 30: 0 becomes
    // 1 and 31 becomes 30. The last entry is the largest 32-bit unsigned number, which is still
    // accepted and then lowered.
    std::string per_page;
  } limits[] = {{nullptr, "5"}, {0, "1"}, {1, "1"}, {30, "30"}, {31, "30"}, {1000, "30"}, {4294967295u, "30"}};
  for (const auto& l : limits) {
    server.clear_requests();
    ASSERT_TRUE(invoke("github_list_runs", {{"owner", "octo"}, {"repo", "tools"}, {"limit", l.limit}}).ok);
    EXPECT_EQ(server.only_request().target, "/repos/octo/tools/actions/runs?per_page=" + l.per_page);
  }
  server.clear_requests();
  // Values that aren't unsigned 32-bit integers are refused rather than brought into range:
  // 5000000000 is above 4294967295, and "5" is a string. None of them reaches the server.
  for (json bad : {json(-1), json(5000000000), json("5")})
    EXPECT_FALSE(invoke("github_list_runs", {{"owner", "octo"}, {"repo", "tools"}, {"limit", bad}}).ok);
  EXPECT_EQ(server.request_count(), 0u);

  // GitHub's schema allows a null status: that run is listed with an empty one
  // and the others are unchanged.
  json null_status = running;
  null_status["status"] = nullptr;
  server.on("GET", "/repos/octo/tools/actions/runs",
            FakeReply::json(200, json{{"workflow_runs", {done, null_status}}}));
  auto partial = invoke("github_list_runs", {{"owner", "octo"}, {"repo", "tools"}});
  ASSERT_TRUE(partial.ok) << partial.error;
  EXPECT_EQ(partial.value["runs"][0]["status"], "completed");
  EXPECT_EQ(partial.value["runs"][1]["status"], "");
  EXPECT_EQ(partial.value["runs"][1]["id"], "124");

  // A null status is tolerated, but a status of another type fails the whole list, as do a null
  // workflow_runs and a bare array.
  json status_number = running;
  status_number["status"] = 3;
  for (const json& bad : {json{{"workflow_runs", {status_number}}}, json{{"workflow_runs", nullptr}}, json::array()}) {
    server.on("GET", "/repos/octo/tools/actions/runs", FakeReply::json(200, bad));
    EXPECT_EQ(invoke("github_list_runs", {{"owner", "octo"}, {"repo", "tools"}}).error, "error decoding response body");
  }
  server.on("GET", "/repos/octo/tools/actions/runs", FakeReply::json(404, json::object()));
  EXPECT_EQ(invoke("github_list_runs", {{"owner", "octo"}, {"repo", "tools"}}).error,
            "GitHub Actions API error: 404 Not Found");
}

// Every command that needs the token refuses without it and sends nothing.
TEST_F(ReposTest, SignedOutTokenCommandsSendNothing) {
  json pr = {{"owner", "o"}, {"repo", "r"}, {"number", 1}};
  // Each call has its required arguments filled in, so the refusal can't be mistaken for an
  // argument error. A new command that needs the token should get a row here.
  std::vector<std::pair<std::string, json>> calls = {
      {"github_get_pr", pr},
      {"github_list_labels", {{"owner", "o"}, {"repo", "r"}}},
      {"github_create_pr", {{"owner", "o"}, {"repo", "r"}, {"title", "t"}, {"head", "h"}, {"base", "b"}}},
      {"github_request_reviewers", {{"owner", "o"}, {"repo", "r"}, {"number", 1}, {"reviewers", {"a"}}}},
      {"github_merge_pr", {{"owner", "o"}, {"repo", "r"}, {"number", 1}, {"mergeMethod", "merge"}}},
      {"github_update_pr", {{"owner", "o"}, {"repo", "r"}, {"number", 1}, {"state", "open"}}},
      {"github_submit_review", {{"owner", "o"}, {"repo", "r"}, {"number", 1}, {"event", "APPROVE"}}},
      {"github_list_reviews", pr},
      {"github_list_review_comments", pr},
      {"github_pr_files", pr},
      {"github_pr_diff", pr},
      {"github_list_notifications", json::object()},
      {"github_mark_notification_read", {{"id", "1"}}},
      {"github_list_feed", json::object()},
      {"github_list_my_repos", json::object()},
  };
  for (const auto& [command, args] : calls) {
    auto a = invoke(command, args);
    EXPECT_FALSE(a.ok) << command;
    EXPECT_EQ(a.error, "Sign in to GitHub to use Radazaru") << command;
  }
  // Counted once after the loop, so a request from any of the calls above would show.
  EXPECT_EQ(server.request_count(), 0u);
}
