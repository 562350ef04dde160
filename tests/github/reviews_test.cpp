/*
 * Runs the review commands through the command router against a fake GitHub server, then compares
 * both the JSON answer and the request the server recorded. The fixture signs in and installs a
 * default reply for submitting a review; tests that need another reply register the same route
 * again, and the later registration is the one that answers. Submitting is covered by request
 * shaping, validation and reply failures, and the two listings by field defaults, refused records
 * and paging. Expected JSON is written with sorted keys, because nlohmann's default object type
 * dumps its members in key order.
 */
#include "gh_service/github_session.hpp"
#include "github_fixture.hpp"
#include "support/fake_github.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

// Fixture for pull request 12 of octo/tools. Tests that list reviews or comments share that target
// but pass it to invoke themselves, since submit is tied to one command.
class ReviewsTest : public GithubTest {
 protected:
  // The base SetUp has to come first, because signing in and registering a route both work on what
  // the base fixture provides. The null body and user in the canned reply are deliberate: a
  // successful submit must cope with both.
  void SetUp() override {
    GithubTest::SetUp();
    sign_in("tok-r");
    server.on("POST", "/repos/octo/tools/pulls/12/reviews",
              FakeReply::json(200, json{{"id", 80}, {"state", "COMMENTED"}, {"body", nullptr}, {"user", nullptr}}));
  }
  // Merges the case's arguments over the fixed owner, repo and number. A key given in extra would
  // replace a fixed one of the same name.
  Answer submit(json extra) {
    json a = {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}};
    a.update(extra);
    return invoke("github_submit_review", a);
  }
};

// Builds one comment in the shape the command takes, valid by default. The line is unsigned, so a
// negative number has to be written into the returned JSON afterwards.
json line_comment(const std::string& body, const std::string& side = "RIGHT", uint64_t line = 3) {
  return json{{"path", "src/a.cpp"}, {"body", body}, {"line", line}, {"side", side}};
}

}  // namespace

// Pins how arguments become the request body. The event is matched without regard to case and sent
// in upper case, even with the long s (U+017F), whose upper case is S. A blank body, a blank
// commitId and an empty comments list are left out, while a body with text keeps its outer blanks
// and commitId is trimmed. A COMMENT without a body borrows the first comment's text, but an
// APPROVE with comments sends no body.
TEST_F(ReviewsTest, SubmitBodies) {
  json with_subject = line_comment("see", "left");
  with_subject["subjectType"] = "FILE";
  // Contrast to the subject above: "FILE" is sent as subject_type "file", while the unknown "hunk"
  // drops the member and the comment still goes out.
  json odd_subject = line_comment("odd");
  odd_subject["subjectType"] = "hunk";
  struct Case {
    json args;
    std::string body;
  } cases[] = {
      {{{"event", "approve"}, {"body", "  "}}, R"({"event":"APPROVE"})"},
      {{{"event", "Comment"}, {"comments", {line_comment("first"), line_comment("second", "left", 9)}}},
       R"({"body":"first","comments":[{"body":"first","line":3,"path":"src/a.cpp","side":"RIGHT"},)"
       R"({"body":"second","line":9,"path":"src/a.cpp","side":"LEFT"}],"event":"COMMENT"})"},
      {{{"event", "request_changes"}, {"body", "  keep blanks  "}, {"commitId", " abc123 "}},
       R"({"body":"  keep blanks  ","commit_id":"abc123","event":"REQUEST_CHANGES"})"},
      {{{"event", "APPROVE"}, {"commitId", "  "}, {"comments", json::array()}}, R"({"event":"APPROVE"})"},
      {{{"event", "APPROVE"}, {"comments", {with_subject, odd_subject}}},
       R"({"comments":[{"body":"see","line":3,"path":"src/a.cpp","side":"LEFT","subject_type":"file"},)"
       R"({"body":"odd","line":3,"path":"src/a.cpp","side":"RIGHT"}],"event":"APPROVE"})"},
      {{{"event", "reque\u017Ft_change\u017F"}, {"body", "x"}}, R"({"body":"x","event":"REQUEST_CHANGES"})"},
  };
  for (const auto& c : cases) {
    // Without this the log would still hold the previous case's request, and only_request below
    // needs exactly the one made by this submit.
    server.clear_requests();
    auto a = submit(c.args);
    ASSERT_TRUE(a.ok) << c.args.dump() << ": " << a.error;
    // The same for each case, since the reply is canned: its null body turns into an empty string
    // and user is not passed on.
    EXPECT_EQ(a.value.dump(), R"({"body":"","id":80,"state":"COMMENTED"})");
    EXPECT_EQ(server.only_request().body, c.body) << c.args.dump();
  }
}

TEST_F(ReviewsTest, ValidationOrderAndNothingSent) {
  struct Case {
    json args;
    std::string expected;
  } cases[] = {
      {{{"event", " APPROVE"}}, "Review event must be APPROVE, REQUEST_CHANGES, or COMMENT"},
      {{{"event", "dismiss"}, {"comments", {line_comment("")}}},
       "Review event must be APPROVE, REQUEST_CHANGES, or COMMENT"},
      {{{"event", "APPROVE"}, {"comments", {line_comment(" \n", "middle")}}}, "Line comments require a non-empty body"},
      {{{"event", "APPROVE"}, {"comments", {line_comment("b", "middle", 0)}}},
       "Line comment side must be LEFT or RIGHT"},
      {{{"event", "APPROVE"}, {"comments", {line_comment("b", "left", 0)}}},
       "Line comment line must be a positive number"},
      {{{"event", "APPROVE"}, {"comments", {line_comment("ok"), line_comment("b", "RIGHT", 0)}}},
       "Line comment line must be a positive number"},
      {{{"event", "REQUEST_CHANGES"}, {"body", "   "}}, "A review body is required for Comment and Request changes"},
      {{{"event", "COMMENT"}}, "A review body is required for Comment and Request changes"},
  };
  // The second pass repeats the cases without a token and expects the same messages, which proves
  // that validation comes before the sign-in check. The token stays cleared for the rest of the
  // test.
  for (bool signed_in : {true, false}) {
    if (!signed_in) host->state().github.token.set(std::nullopt);
    for (const auto& c : cases) {
      auto a = submit(c.args);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error, c.expected) << c.args.dump();
    }
  }
  EXPECT_EQ(server.request_count(), 0u);
  // With valid arguments the missing token is finally what gets reported.
  EXPECT_EQ(submit({{"event", "APPROVE"}}).error, "Sign in to GitHub to use Radazaru");

  // Malformed comment records are refused by the router.
  json bad_line = line_comment("b");
  // Replaces the unsigned 3 with a negative number, which fails while the arguments are decoded,
  // so the "must be a positive number" check for 0 is never reached.
  bad_line["line"] = -1;
  json missing_path = line_comment("b");
  missing_path.erase("path");
  for (const json& bad : {bad_line, missing_path}) {
    auto a = submit({{"event", "APPROVE"}, {"comments", {bad}}});
    // rfind with position 0 matches at the start of the string only, so this is a prefix test that
    // leaves the decoder's own wording open. The user is still signed out here, so decoding is
    // reported ahead of the sign-in check.
    EXPECT_EQ(a.error.rfind("invalid args `comments` for command `github_submit_review`: ", 0), 0u) << a.error;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

// Three replies in turn on one route: an error status, a success that cannot be decoded, and a
// success whose state contradicts the request.
TEST_F(ReviewsTest, SubmitFailures) {
  server.on(
      "POST", "/repos/octo/tools/pulls/12/reviews",
      FakeReply::text(
          422,
          R"({"message":"Unprocessable Entity","errors":["Pull request review thread line must be part of the diff"]})",
          "application/json"));
  // The message only repeats the status; what the list says is the reason.
  EXPECT_EQ(submit({{"event", "APPROVE"}}).error,
            "Submit review failed: 422 Unprocessable Entity: Pull request review thread line must be part of the diff");
  // The reply has no state. That member is required even on a 200, so the submit counts as failed.
  server.on("POST", "/repos/octo/tools/pulls/12/reviews", FakeReply::json(200, json{{"id", 1}, {"body", "b"}}));
  EXPECT_EQ(submit({{"event", "APPROVE"}}).error, "error decoding response body");
  // A success status for a review that GitHub did not submit.
  server.on("POST", "/repos/octo/tools/pulls/12/reviews",
            FakeReply::json(200, json{{"id", 2}, {"state", "PENDING"}, {"body", "b"}}));
  EXPECT_EQ(submit({{"event", "APPROVE"}}).error,
            "Submit review failed: GitHub kept the review pending instead of submitting it");
}

// Covers the lenient and the strict side of decoding a review. A null or absent user becomes
// "unknown", a null or absent body becomes an empty string, and a missing submission time becomes
// null. An unfamiliar state is passed through unchanged.
TEST_F(ReviewsTest, ListReviews) {
  server.on(
      "GET", "/repos/octo/tools/pulls/12/reviews",
      FakeReply::json(
          200,
          json::array({
              json{{"id", 1},
                   {"user", {{"login", "bob"}}},
                   {"state", "APPROVED"},
                   {"body", "LGTM"},
                   {"submitted_at", "2024-01-01T00:00:00Z"}},
              json{
                  {"id", 2}, {"user", nullptr}, {"state", "WEIRD_STATE"}, {"body", nullptr}, {"submitted_at", nullptr}},
              json{{"id", 3}, {"state", "PENDING"}},
          })));
  auto a = invoke("github_list_reviews", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(
      a.value.dump(),
      R"({"complete":true,"reviews":[{"body":"LGTM","id":1,"state":"APPROVED","submittedAt":"2024-01-01T00:00:00Z","user":"bob"},)"
      R"({"body":"","id":2,"state":"WEIRD_STATE","submittedAt":null,"user":"unknown"},)"
      R"({"body":"","id":3,"state":"PENDING","submittedAt":null,"user":"unknown"}]})");
  EXPECT_EQ(server.only_request().target, "/repos/octo/tools/pulls/12/reviews?per_page=100");
  EXPECT_EQ(a.value["complete"], true);

  // The first record lacks the state; the second has a user object without a login. A null user is
  // accepted, but a user that is present must be complete. A single bad record fails the whole
  // list.
  for (const json& bad :
       {json::array({json{{"id", 1}}}), json::array({json{{"id", 1}, {"state", "A"}, {"user", json::object()}}})}) {
    server.on("GET", "/repos/octo/tools/pulls/12/reviews", FakeReply::json(200, bad));
    EXPECT_EQ(invoke("github_list_reviews", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
              "error decoding response body");
  }
  // The reply body carries no message, so the error consists of the status alone.
  server.on("GET", "/repos/octo/tools/pulls/12/reviews", FakeReply::json(404, json::object()));
  EXPECT_EQ(invoke("github_list_reviews", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
            "GitHub list reviews error: 404 Not Found");
}

// Review comments follow other rules than reviews: body, created_at and html_url may be absent,
// which gives an empty string, but must not be null. The side is put in upper case.
TEST_F(ReviewsTest, ListReviewComments) {
  json full = {{"id", 10},        {"user", {{"login", "bob"}}}, {"body", "nit"},   {"path", "a.cpp"},
               {"line", 4},       {"original_line", 3},         {"side", "right"}, {"created_at", "c"},
               {"html_url", "h"}, {"in_reply_to_id", nullptr}};
  // Leaves out user, body, created_at and html_url to reach their defaults. Its null line is kept
  // as null beside an original line of 7.
  json reply = {{"id", 11},           {"path", "a.cpp"}, {"line", nullptr},
                {"original_line", 7}, {"side", "Left"},  {"in_reply_to_id", 10}};
  // A side that is neither LEFT nor RIGHT reads as null and does not fail the list; the empty
  // string below is treated the same way.
  json odd_side = {{"id", 12}, {"path", "b.cpp"}, {"side", "CENTER"}, {"user", nullptr}};
  json empty_side = {{"id", 13}, {"path", "b.cpp"}, {"side", ""}};
  server.on("GET", "/repos/octo/tools/pulls/12/comments",
            FakeReply::json(200, json::array({full, reply, odd_side, empty_side})));
  auto a = invoke("github_list_review_comments", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["comments"][0].dump(),
            R"({"body":"nit","createdAt":"c","htmlUrl":"h","id":10,"inReplyToId":null,"line":4,"originalLine":3,)"
            R"("path":"a.cpp","side":"RIGHT","user":"bob"})");
  EXPECT_EQ(a.value["comments"][1].dump(),
            R"({"body":"","createdAt":"","htmlUrl":"","id":11,"inReplyToId":10,"line":null,"originalLine":7,)"
            R"("path":"a.cpp","side":"LEFT","user":"unknown"})");
  EXPECT_TRUE(a.value["comments"][2]["side"].is_null());
  EXPECT_TRUE(a.value["comments"][3]["side"].is_null());
  EXPECT_EQ(server.only_request().target, "/repos/octo/tools/pulls/12/comments?per_page=100");
  EXPECT_EQ(a.value["complete"], true);

  // Starts from the accepted record each time and nulls one member, so that member must be the
  // cause of the failure.
  for (const char* key : {"body", "created_at", "html_url"}) {
    json bad = full;
    bad[key] = nullptr;
    server.on("GET", "/repos/octo/tools/pulls/12/comments", FakeReply::json(200, json::array({bad})));
    EXPECT_EQ(invoke("github_list_review_comments", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
              "error decoding response body")
        << key;
  }
  // The path has no default. The intact record ahead of this one does not rescue the list.
  json no_path = full;
  no_path.erase("path");
  server.on("GET", "/repos/octo/tools/pulls/12/comments", FakeReply::json(200, json::array({full, no_path})));
  EXPECT_EQ(invoke("github_list_review_comments", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
            "error decoding response body");
  server.on("GET", "/repos/octo/tools/pulls/12/comments", FakeReply::json(500, json::object()));
  EXPECT_EQ(invoke("github_list_review_comments", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
            "GitHub list review comments error: 500 Internal Server Error");
}

TEST_F(ReviewsTest, LineCommentsOfALongReviewComeFromEveryPage) {
  // 230 comments over three pages; the last one is on a file a later push took
  // out of the pull request, which GitHub keeps with its original line only.
  std::vector<json> pages(3, json::array());
  for (int i = 0; i < 230; ++i) {
    json c = {{"id", 100 + i},
              {"user", {{"login", "bob"}}},
              {"body", "note " + std::to_string(i)},
              {"path", "src/a.cpp"},
              {"line", 1 + i},
              {"original_line", 1 + i},
              {"side", "RIGHT"},
              {"created_at", "2026-12-01T10:00:00Z"},
              {"html_url", "h"}};
    if (i == 229) {
      c["path"] = "src/removed.cpp";
      c["line"] = nullptr;
      c["original_line"] = 12;
    }
    // Integer division fills pages of 100, 100 and 30: comment 99 lands on page 0, comment 100 on
    // page 1 and comment 229 on page 2.
    pages[i / 100].push_back(c);
  }
  // Later pages are served under a path with a numeric repository id that the command arguments do
  // not contain, so the client can reach them only through what the server's replies tell it.
  serve_github_pages(server, "/repos/octo/tools/pulls/12/comments", "/repositories/4242/pulls/12/comments", pages,
                     "tok-r");
  auto a = invoke("github_list_review_comments", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value["comments"].size(), 230u);
  EXPECT_EQ(a.value["complete"], true);
  // Samples the first comment of pages one and two and the last ordinary one of page three, which
  // would show pages joined in the wrong order.
  for (int i : {0, 100, 228}) EXPECT_EQ(a.value["comments"][i]["body"], "note " + std::to_string(i));
  EXPECT_EQ(a.value["comments"][229]["path"], "src/removed.cpp");
  EXPECT_TRUE(a.value["comments"][229]["line"].is_null());
  EXPECT_EQ(a.value["comments"][229]["originalLine"], 12);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/repositories/4242/pulls/12/comments?per_page=100&page=3");
  // The token has to go along with the follow-up pages as well, not just with the first request.
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer tok-r");
}

TEST_F(ReviewsTest, ReviewsOfALongDiscussionComeFromEveryPage) {
  // 130 reviews over two pages: the newest ones, on the second page, decide
  // what the pull request's review state reads.
  std::vector<json> pages(2, json::array());
  // Reviews 0 to 99 fill the first page and 100 to 129 the second. The last one differs in user
  // and state, so the checks below can tell that it arrived and kept its place.
  for (int i = 0; i < 130; ++i)
    pages[i / 100].push_back(json{{"id", 500 + i},
                                  {"user", {{"login", i == 129 ? "carol" : "bob"}}},
                                  {"state", i == 129 ? "APPROVED" : "COMMENTED"},
                                  {"body", "round " + std::to_string(i)},
                                  {"submitted_at", "2026-12-01T10:00:00Z"}});
  serve_github_pages(server, "/repos/octo/tools/pulls/12/reviews", "/repositories/4242/pulls/12/reviews", pages,
                     "tok-r");
  auto a = invoke("github_list_reviews", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  ASSERT_TRUE(a.ok) << a.error;
  // Must be an ASSERT: indexing a mutable JSON array past its end would add null elements instead
  // of failing.
  ASSERT_EQ(a.value["reviews"].size(), 130u);
  EXPECT_EQ(a.value["complete"], true);
  EXPECT_EQ(a.value["reviews"][100]["body"], "round 100");
  EXPECT_EQ(a.value["reviews"][129]["user"], "carol");
  EXPECT_EQ(a.value["reviews"][129]["state"], "APPROVED");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/repos/octo/tools/pulls/12/reviews?per_page=100");
  EXPECT_EQ(requests[1].target, "/repositories/4242/pulls/12/reviews?per_page=100&page=2");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-r");
}
