/*
 * Exercises the commands that read a pull request's changed files and its diff against a fake
 * GitHub server, and the parsing of Link headers by itself. A test gives the server a reply for a
 * method and path, invokes a command, then compares the value or error text and often the recorded
 * request. A later reply for the same path replaces the earlier one, so steps within a test depend
 * on their order. A file page that fails to load or decode fails the list, while an unusable next
 * link or a bound on pages or bytes ends it early with complete set to false.
 */
#include "gh_service/github_api.hpp"
#include "gh_service/github_pages.hpp"
#include "github_fixture.hpp"
#include "support/fake_github.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

// Signs in before each test, after the base fixture is set up. The same token must be handed to
// serve_github_pages and appears in the expected Authorization header, so a change here has to be
// made there too.
class PrFilesTest : public GithubTest {
 protected:
  void SetUp() override {
    GithubTest::SetUp();
    sign_in("tok-f");
  }
  // Both commands take the same three arguments, so the paths given to the server must stay on
  // octo/tools and number 12.
  Answer call(const char* command) { return invoke(command, {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}); }
};

// A minimal readable entry. The sha is there to be dropped: no expected answer below contains it.
// The patch and previous_filename keys are left out, so a test adds them where it needs them.
json file_item(const std::string& name) {
  return json{{"filename", name}, {"status", "modified"}, {"additions", 2},
              {"deletions", 1},   {"changes", 3},         {"sha", "ignored"}};
}

// `count` files cut into pages of 100, as GitHub lists them.
std::vector<json> file_pages(size_t count) {
  // A page is begun at each multiple of 100, so 300 files give three full pages with no empty one
  // after them, and a count of 0 gives no pages. Names run on across pages, so file i of the
  // joined list is "src/f" plus i.
  std::vector<json> pages;
  for (size_t i = 0; i < count; ++i) {
    if (i % 100 == 0) pages.push_back(json::array());
    pages.back().push_back(file_item("src/f" + std::to_string(i) + ".cpp"));
  }
  return pages;
}

// The command asks this path first. It differs from the paged one below so that a test can tell a
// followed link from a path the client built itself.
const char* kFilesPath = "/repos/octo/tools/pulls/12/files";
// GitHub's Link headers name the repository by its id.
const char* kPagedFilesPath = "/repositories/4242/pulls/12/files";

}  // namespace

TEST_F(PrFilesTest, FilesLeaveMissingPatchAndPreviousNameOut) {
  json with_patch = file_item("a.cpp");
  with_patch["patch"] = "@@ -1 +1 @@\n-a\n+b";
  json renamed = file_item("new.cpp");
  renamed["status"] = "renamed";
  renamed["previous_filename"] = "old.cpp";
  // A null patch must end up like a missing one: the second file of the expected answer has no
  // patch key.
  renamed["patch"] = nullptr;
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::json(200, json::array({with_patch, renamed})));
  auto a = call("github_pr_files");
  ASSERT_TRUE(a.ok) << a.error;
  // Comparing the dumped text also pins which keys are absent, which a check of single values
  // would miss. The json library sorts object keys, so the order is stable.
  EXPECT_EQ(a.value.dump(), R"({"complete":true,"files":[{"additions":2,"changes":3,"deletions":1,"filename":"a.cpp",)"
                            R"("patch":"@@ -1 +1 @@\n-a\n+b",)"
                            R"("status":"modified"},{"additions":2,"changes":3,"deletions":1,"filename":"new.cpp",)"
                            R"("previousFilename":"old.cpp","status":"renamed"}]})");
  EXPECT_EQ(server.only_request().target, "/repos/octo/tools/pulls/12/files?per_page=100");

  struct BadCount {
    const char* key;
    const char* value;
  } bad_counts[] = {{"additions", "-1"}, {"additions", "1.5"}, {"changes", "10.0"}, {"deletions", "1e2"}};
  // The body is put together as text so that each number reaches the parser exactly as spelled.
  // For {"deletions", "1e2"} it holds "additions":0,"deletions":1e2,"changes":0. Counts must be
  // written as non-negative integers, so 10.0 and 1e2 are refused although their values are whole.
  for (const auto& bad : bad_counts) {
    std::string body = R"([{"filename":"a","status":"added")";
    for (const char* key : {"additions", "deletions", "changes"})
      body += std::string(",\"") + key + "\":" + (std::string(key) == bad.key ? bad.value : "0");
    body += "}]";
    server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::text(200, body, "application/json"));
    EXPECT_EQ(call("github_pr_files").error, "error decoding response body") << body;
  }
  // A json object cannot hold one key twice, so this body has to be raw text. The repeat is
  // refused even though both values agree.
  std::string twice = R"([{"filename":"a","status":"added","additions":1,"additions":1,"deletions":0,"changes":1}])";
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::text(200, twice, "application/json"));
  EXPECT_EQ(call("github_pr_files").error, "error decoding response body");
  // One entry without its changes count fails the answer, and the good entry ahead of it is not
  // returned.
  json no_changes = file_item("a");
  no_changes.erase("changes");
  server.on("GET", "/repos/octo/tools/pulls/12/files",
            FakeReply::json(200, json::array({file_item("ok"), no_changes})));
  EXPECT_EQ(call("github_pr_files").error, "error decoding response body");
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::json(404, json::object()));
  EXPECT_EQ(call("github_pr_files").error, "GitHub PR files error: 404 Not Found");
  // No files is a complete answer with an empty array, not an error or null.
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::json(200, json::array()));
  EXPECT_EQ(call("github_pr_files").value, json({{"files", json::array()}, {"complete", true}}));
}

TEST_F(PrFilesTest, DiffAsksForTheDiffMediaTypeAndKeepsTheTextWhole) {
  // The byte FF is not valid UTF-8 and comes back as EF BF BD, the replacement character. The
  // latin1 charset in the reply is not applied, and both closing line feeds must survive.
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

  // An empty diff is a success with an empty string.
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(200, "", "text/x-diff"));
  EXPECT_EQ(call("github_pr_diff").value, json({{"diff", ""}}));
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(404, "Not Found"));
  EXPECT_EQ(call("github_pr_diff").error, "GitHub PR diff error: 404 Not Found");
  // GitHub's reason, as every other read gives it.
  server.on("GET", "/repos/octo/tools/pulls/12",
            FakeReply::json(403, json{{"message", "Resource not accessible by integration"}}));
  EXPECT_EQ(call("github_pr_diff").error,
            "GitHub PR diff error: 403 Forbidden: Resource not accessible by integration");
  // The message equals the status line, so the error gives it once instead of appending it after a
  // colon.
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(404, json{{"message", "404 Not Found"}}));
  EXPECT_EQ(call("github_pr_diff").error, "GitHub PR diff error: 404 Not Found");

  // Short limits make the stalled body fail within the test. The 200 status has already arrived by
  // then, so the error speaks of reading the body.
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
  // get_ref looks at the string in place, which spares a copy of the whole answer.
  EXPECT_EQ(a.value["diff"].get_ref<const std::string&>().size(), github::kAnswerLimit);
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::text(200, std::string(github::kAnswerLimit + 1, 'd')));
  EXPECT_EQ(call("github_pr_diff").error, too_large);

  // Answers that never end, with long limits: reading stops at the bound.
  http::set_default_limits(http::Limits{std::chrono::seconds(30), std::chrono::seconds(30)});
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::endless_body(200, std::string(65536, 'd'), "text/x-diff"));
  EXPECT_EQ(call("github_pr_diff").error, too_large);
  // The repeated items have no opening bracket and so are not valid JSON. Expecting the size error
  // shows that the bound is applied before any decoding.
  std::string items;
  for (int i = 0; i < 200; ++i) items += file_item("f" + std::to_string(i)).dump() + ",";
  server.on("GET", "/repos/octo/tools/pulls/12/files", FakeReply::endless_body(200, items));
  EXPECT_EQ(call("github_pr_files").error, too_large);
}

TEST_F(PrFilesTest, FilesFollowGitHubsPagesToTheLast) {
  // 300 files over three pages; the second page holds a rename with and one
  // without a patch, as GitHub lists them.
  auto pages = file_pages(300);
  json moved = file_item("src/new_name.cpp");
  moved["status"] = "renamed";
  moved["previous_filename"] = "src/old_name.cpp";
  moved["changes"] = 0;
  moved["additions"] = 0;
  moved["deletions"] = 0;
  // Copied after the counts are zeroed, so it shares the renamed status and the zeros, and differs
  // in its names and patch.
  json moved_and_changed = moved;
  moved_and_changed["filename"] = "src/changed.cpp";
  moved_and_changed["previous_filename"] = "src/was.cpp";
  moved_and_changed["patch"] = "@@ -1 +1 @@\n-a\n+b";
  // Entry 10 of the second page is entry 100 + 10 = 110 of the joined list, and entry 11 is 111.
  // They replace existing entries, so the total stays 300.
  pages[1][10] = moved;
  pages[1][11] = moved_and_changed;
  serve_github_pages(server, kFilesPath, kPagedFilesPath, pages, "tok-f");

  auto a = call("github_pr_files");
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value["files"].size(), 300u);
  EXPECT_EQ(a.value["complete"], true);
  // These indexes are the page edges: 99 ends the first page, 100 begins the second and 299 ends
  // the last. A lost, repeated or reordered page would shift them.
  for (int i : {0, 99, 100, 299}) EXPECT_EQ(a.value["files"][i]["filename"], "src/f" + std::to_string(i) + ".cpp");
  EXPECT_EQ(a.value["files"][110].dump(), R"({"additions":0,"changes":0,"deletions":0,"filename":"src/new_name.cpp",)"
                                          R"("previousFilename":"src/old_name.cpp","status":"renamed"})");
  EXPECT_EQ(a.value["files"][111]["patch"], "@@ -1 +1 @@\n-a\n+b");
  EXPECT_EQ(a.value["files"][111]["previousFilename"], "src/was.cpp");

  auto requests = server.requests();
  // The last page must not lead to a fourth request.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/repos/octo/tools/pulls/12/files?per_page=100");
  EXPECT_EQ(requests[1].target, "/repositories/4242/pulls/12/files?per_page=100&page=2");
  EXPECT_EQ(requests[2].target, "/repositories/4242/pulls/12/files?per_page=100&page=3");
  for (const auto& r : requests) EXPECT_EQ(r.header("Accept"), "application/vnd.github+json");

  // A failing or malformed later page fails the whole list.
  server.clear_requests();
  // Just the paged path is replaced, so the first page still loads and the failure comes from the
  // second.
  server.on("GET", kPagedFilesPath, FakeReply::json(502, json::object()));
  EXPECT_EQ(call("github_pr_files").error, "GitHub PR files error: 502 Bad Gateway");
  // Serving the pages anew also takes the 502 off the paged path. Two good pages are now read
  // before the bad entry on the third is met.
  pages[2][0].erase("status");
  serve_github_pages(server, kFilesPath, kPagedFilesPath, pages, "tok-f");
  EXPECT_EQ(call("github_pr_files").error, "error decoding response body");
}

TEST_F(PrFilesTest, NextPagesElsewhereOrPastTheBoundsAreNotAsked) {
  // A next page on another host, or another port of this one, never gets the
  // token: the list read so far is answered, marked incomplete.
  FakeHttpServer elsewhere;
  for (std::string next : {elsewhere.base_url() + "/repositories/4242/pulls/12/files?page=2",
                           server.base_url() + "@127.0.0.2/repositories/4242/pulls/12/files?page=2",
                           server.base_url() + "0/repositories/4242/pulls/12/files?page=2",
                           std::string("/repositories/4242/pulls/12/files?page=2")}) {
    FakeReply first = FakeReply::json(200, json::array({file_item("a.cpp")}));
    first.headers.emplace_back("Link", "<" + next + ">; rel=\"next\"");
    server.on("GET", kFilesPath, first);
    auto a = call("github_pr_files");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value["files"].size(), 1u) << next;
    EXPECT_EQ(a.value["complete"], false) << next;
  }
  EXPECT_EQ(elsewhere.request_count(), 0u);

  // A list that never ends is read for at most kMaxPages pages.
  server.clear_requests();
  // The page links back to its own path, so following it never ends by itself. Each answer adds
  // one file of the same name, and repeats are kept, so the number of files equals the number of
  // pages read.
  server.on_request("GET", kFilesPath, [&](const RecordedRequest&) {
    FakeReply page = FakeReply::json(200, json::array({file_item("again.cpp")}));
    page.headers.emplace_back("Link", "<" + server.base_url() + kFilesPath + "?page=2>; rel=\"next\"");
    return page;
  });
  auto endless = call("github_pr_files");
  ASSERT_TRUE(endless.ok) << endless.error;
  EXPECT_EQ(endless.value["files"].size(), github::kMaxPages);
  EXPECT_EQ(endless.value["complete"], false);
  EXPECT_EQ(server.request_count(), github::kMaxPages);

  // Pages that together pass the bytes allowed for one list: reading stops at
  // the page that would pass it, keeping the pages before.
  server.clear_requests();
  // (Blanks make up the bulk of each page, so the test spends its time on the bytes alone.)
  std::string big_body = "[" + file_item("big.bin").dump() + std::string(github::kAnswerLimit - 4096, ' ') + "]";
  server.on_request("GET", kFilesPath, [&](const RecordedRequest&) {
    FakeReply page = FakeReply::text(200, big_body, "application/json");
    page.headers.emplace_back("Link", "<" + server.base_url() + kFilesPath + "?page=2>; rel=\"next\"");
    return page;
  });
  auto heavy = call("github_pr_files");
  ASSERT_TRUE(heavy.ok) << heavy.error;
  // Integer division counts the pages that fit. If the limit held three and a half bodies, three
  // would be kept and a fourth requested and dropped, hence the one extra request. This number
  // must stay below kMaxPages, or the page bound would stop the reading first.
  const size_t whole_pages = github::kPagesByteLimit / big_body.size();
  EXPECT_EQ(heavy.value["files"].size(), whole_pages);
  EXPECT_EQ(heavy.value["complete"], false);
  EXPECT_EQ(server.request_count(), whole_pages + 1);
}

// Needs no server. The relation is matched as a whole word, so "nextpage" does not count, while
// "last next" does. The parameter name may be in capitals and the value unquoted. A comma inside a
// quoted title does not split the entry, an unreadable entry is skipped, and a bracket left open
// gives no link.
TEST(GithubPages, NextLinkOfALinkHeader) {
  struct Case {
    const char* header;
    std::optional<std::string> next;
  } cases[] = {
      {R"(<https://api.github.com/repositories/1/pulls/2/files?page=2>; rel="next", )"
       R"(<https://api.github.com/repositories/1/pulls/2/files?page=3>; rel="last")",
       "https://api.github.com/repositories/1/pulls/2/files?page=2"},
      {R"(<https://a/x?page=1>; rel="prev", <https://a/x?page=3>; rel="next", <https://a/x?page=9>; rel="last", )"
       R"(<https://a/x?page=1>; rel="first")",
       "https://a/x?page=3"},
      {R"(<https://a/x?page=1>; rel="first", <https://a/x?page=1>; rel="prev")", std::nullopt},
      {R"(<https://a/x?p=2>;rel=next)", "https://a/x?p=2"},
      {R"(<https://a/x?p=2>; title="a, b"; REL="last next")", "https://a/x?p=2"},
      {R"(<https://a/x?p=2>; rel="nextpage")", std::nullopt},
      {R"(garbage, <https://a/x?p=5>; rel="next")", "https://a/x?p=5"},
      {"", std::nullopt},
      {"<https://a/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(github::next_page_link(c.header), c.next) << c.header;
}
