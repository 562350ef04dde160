/*
 * Exercises the commands that change a pull request, and the label list, against a fake GitHub
 * server. Most tests give the server fixed replies and compare the exact request body and the
 * command's answer or error text. The draft tests use FakeGithubPull instead, which keeps a pull
 * request's state and draft flag across REST and GraphQL, so a change can be seen on the server
 * side too. Recorded requests add up until cleared, which is why loops clear them before looking
 * for a single request.
 */
#include <functional>

#include "gh_service/github_session.hpp"
#include "github_fixture.hpp"
#include "support/fake_github.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

// Signs in before each test. FakeGithubPull is built with this same token below and answers "Bad
// credentials" to another one, so the two must be changed together.
class PullWritesTest : public GithubTest {
 protected:
  void SetUp() override {
    GithubTest::SetUp();
    sign_in("tok-9");
  }
  // Adds a command's own arguments to the three that name the pull request. On a shared key the
  // value in extra wins.
  json pr_args(json extra = json::object()) {
    json a = {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}};
    a.update(extra);
    return a;
  }
};

// The smallest pull request the update command can read in these tests. It has no draft or merged
// key, and the answers then show both as false. The state is fixed at closed, whatever state a
// request asks for.
json pr_detail() {
  json branch = {{"ref", "f"}, {"sha", "s"}};
  return json{{"number", 12},
              {"title", "T"},
              {"html_url", "https://w/pull/12"},
              {"state", "closed"},
              {"user", {{"login", "a"}}},
              {"base", branch},
              {"head", branch},
              {"created_at", "c"},
              {"updated_at", "u"}};
}

}  // namespace

TEST_F(PullWritesTest, ListLabels) {
  // The three labels differ in their description: given, null and missing. The last two both
  // become an empty string, and the id and default keys are dropped.
  server.on(
      "GET", "/repos/octo/tools/labels",
      FakeReply::json(
          200, json::array(
                   {json{{"name", "bug"}, {"color", "d73a4a"}, {"description", "Broken"}, {"id", 1}, {"default", true}},
                    json{{"name", "docs"}, {"color", "0075ca"}, {"description", nullptr}},
                    json{{"name", "misc"}, {"color", "ffffff"}}})));
  auto a = invoke("github_list_labels", {{"owner", "octo"}, {"repo", "tools"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(),
            R"({"labels":[{"color":"d73a4a","description":"Broken","name":"bug"},)"
            R"({"color":"0075ca","description":"","name":"docs"},{"color":"ffffff","description":"","name":"misc"}]})");
  auto req = server.only_request();
  EXPECT_EQ(req.target, "/repos/octo/tools/labels?per_page=100");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-9");

  // A label needs its color, and a description that is present must be a string or null. The
  // answer has to be a bare array: an object with a labels key, which is the shape the command
  // itself returns, is refused.
  struct Case {
    FakeReply reply;
    std::string expected;
  } failures[] = {
      {FakeReply::json(200, json::array({json{{"name", "bug"}}})), "error decoding response body"},
      {FakeReply::json(200, json::array({json{{"name", "bug"}, {"color", "x"}, {"description", 3}}})),
       "error decoding response body"},
      {FakeReply::json(200, json{{"labels", json::array()}}), "error decoding response body"},
      {FakeReply::json(410, json::object()), "GitHub list labels error: 410 Gone"},
  };
  for (const auto& f : failures) {
    server.on("GET", "/repos/octo/tools/labels", f.reply);
    EXPECT_EQ(invoke("github_list_labels", {{"owner", "octo"}, {"repo", "tools"}}).error, f.expected);
  }
  // A repository without labels gives an empty array under the key, not null.
  server.on("GET", "/repos/octo/tools/labels", FakeReply::json(200, json::array()));
  EXPECT_EQ(invoke("github_list_labels", {{"owner", "octo"}, {"repo", "tools"}}).value,
            json({{"labels", json::array()}}));
}

TEST_F(PullWritesTest, CreateSendsAllFiveKeys) {
  server.on("POST", "/repos/octo/tools/pulls",
            FakeReply::json(201, json{{"number", 7}, {"title", " T "}, {"html_url", "https://w/pull/7"}, {"id", 99}}));
  // Body and draft are sent even when the caller leaves them out or passes null, as "" and false.
  // The title goes out untouched: its outer blanks stay, and an empty one is left for GitHub to
  // judge.
  struct Case {
    json args;
    std::string body;
  } cases[] = {
      {{{"title", " T "}, {"head", "feat"}, {"base", "main"}},
       R"({"base":"main","body":"","draft":false,"head":"feat","title":" T "})"},
      {{{"title", ""}, {"head", "feat"}, {"base", "main"}, {"body", "text"}, {"draft", true}},
       R"({"base":"main","body":"text","draft":true,"head":"feat","title":""})"},
      {{{"title", "x"}, {"head", "feat"}, {"base", "main"}, {"body", nullptr}, {"draft", nullptr}},
       R"({"base":"main","body":"","draft":false,"head":"feat","title":"x"})"},
  };
  for (const auto& c : cases) {
    // The request check below expects exactly one request, so those of the earlier case must go
    // first.
    server.clear_requests();
    json args = {{"owner", "octo"}, {"repo", "tools"}};
    args.update(c.args);
    auto a = invoke("github_create_pr", args);
    ASSERT_TRUE(a.ok) << a.error;
    // The html_url is returned as url and the id is dropped. The title comes from GitHub's reply,
    // so it is the same for the three cases whatever title was sent.
    EXPECT_EQ(a.value.dump(), R"({"number":7,"title":" T ","url":"https://w/pull/7"})");
    auto req = server.only_request();
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("Accept"), "application/vnd.github+json");
  }
}

TEST_F(PullWritesTest, CreateFailures) {
  json args = {{"owner", "octo"}, {"repo", "tools"}, {"title", "T"}, {"head", "f"}, {"base", "main"}};
  server.on("POST", "/repos/octo/tools/pulls", FakeReply::json(422, json{{"message", "Validation Failed"}}));
  EXPECT_EQ(invoke("github_create_pr", args).error,
            "GitHub create PR error: 422 Unprocessable Entity: Validation Failed");
  // The failing status arrives but its body stalls. The error must still name the status, and
  // neither the timeout nor the half-read text may replace it.
  server.on("POST", "/repos/octo/tools/pulls", FakeReply::stalled_body(500, "partial body"));
  http::set_default_limits(http::Limits{std::chrono::seconds(5), std::chrono::milliseconds(200)});
  EXPECT_EQ(invoke("github_create_pr", args).error, "GitHub create PR error: 500 Internal Server Error");
  // Goes back to the default limits, so the short ones do not also apply to the next request.
  http::set_default_limits(http::Limits{});
  // The creation succeeded by its status, but without html_url there is no url to return, so the
  // command reports a decoding error.
  server.on("POST", "/repos/octo/tools/pulls", FakeReply::json(201, json{{"number", 7}, {"title", "T"}}));
  EXPECT_EQ(invoke("github_create_pr", args).error, "error decoding response body");
}

// Reviewers are posted under pulls but labels under issues, both with the pull request's number.
TEST_F(PullWritesTest, ReviewersAndLabelsPostTheirLists) {
  server.on("POST", "/repos/octo/tools/pulls/12/requested_reviewers", FakeReply::json(201, json::object()));
  server.on("POST", "/repos/octo/tools/issues/12/labels", FakeReply::json(200, json::array()));
  auto r = invoke("github_request_reviewers", pr_args({{"reviewers", {"bob", "alice", "bob", " "}}}));
  ASSERT_TRUE(r.ok) << r.error;
  // Success has no value. The object or array GitHub sends back is not passed on.
  EXPECT_TRUE(r.value.is_null());
  // The list goes out as given: the repeated name and the blank one are neither merged nor
  // removed.
  EXPECT_EQ(server.only_request().body, R"({"reviewers":["bob","alice","bob"," "]})");

  server.clear_requests();
  auto l = invoke("github_set_pr_labels", pr_args({{"labels", {"bug"}}}));
  ASSERT_TRUE(l.ok) << l.error;
  auto req = server.only_request();
  EXPECT_EQ(req.target, "/repos/octo/tools/issues/12/labels");
  EXPECT_EQ(req.body, R"({"labels":["bug"]})");

  server.on("POST", "/repos/octo/tools/pulls/12/requested_reviewers",
            FakeReply::json(422, json{{"message", "Reviews may only be requested from collaborators."}}));
  EXPECT_EQ(invoke("github_request_reviewers", pr_args({{"reviewers", {"x"}}})).error,
            "Request reviewers failed: 422 Unprocessable Entity: Reviews may only be requested from collaborators.");
  // With an empty body there is no reason to show, so the error ends at the status.
  server.on("POST", "/repos/octo/tools/issues/12/labels", FakeReply::text(404, ""));
  EXPECT_EQ(invoke("github_set_pr_labels", pr_args({{"labels", {"x"}}})).error, "Set PR labels failed: 404 Not Found");
}

TEST_F(PullWritesTest, EmptyListsSendNothingEvenSignedOut) {
  // Signing out first shows that an empty list is answered before the token is looked for. The
  // last call, with one label, does reach that check and fails there.
  host->state().github.token.set(std::nullopt);
  EXPECT_TRUE(invoke("github_request_reviewers", pr_args({{"reviewers", json::array()}})).value.is_null());
  EXPECT_TRUE(invoke("github_set_pr_labels", pr_args({{"labels", json::array()}})).ok);
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(invoke("github_set_pr_labels", pr_args({{"labels", {"bug"}}})).error, "Sign in to GitHub to use Radazaru");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PullWritesTest, MergeBodies) {
  server.on("PUT", "/repos/octo/tools/pulls/12/merge",
            FakeReply::json(200, json{{"merged", true}, {"message", "Merged!"}, {"sha", "abc"}}));
  // The method is lowercased, and the texts are trimmed before it is decided whether to send them.
  // A title of three blanks trims to nothing, so its key is left out, as it is for null. Trimming
  // covers Unicode blanks as well: U+00A0 and U+3000 are taken off around "Title".
  struct Case {
    json args;
    std::string body;
  } cases[] = {
      {{{"mergeMethod", "Squash"}}, R"({"merge_method":"squash"})"},
      {{{"mergeMethod", "REBASE"}, {"commitTitle", "   "}, {"commitMessage", " msg \n"}, {"sha", " abc "}},
       R"({"commit_message":"msg","merge_method":"rebase","sha":"abc"})"},
      {{{"mergeMethod", "merge"}, {"commitTitle", "\u00a0Title\u3000"}, {"sha", nullptr}},
       R"({"commit_title":"Title","merge_method":"merge"})"},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    auto a = invoke("github_merge_pr", pr_args(c.args));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value.dump(), R"({"merged":true,"message":"Merged!","sha":"abc"})");
    auto req = server.only_request();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.body, c.body);
  }
}

TEST_F(PullWritesTest, MergeAnswers) {
  // A missing or null message gets a stock text, one for a merge and another for a refusal. An
  // answer with merged alone cannot be decoded. For an error status GitHub's message replaces the
  // status, so 405 is not shown, while a body of blanks falls back to "409 Conflict". The advice
  // to sign in again follows the permission message, not the one about mergeability.
  struct Case {
    FakeReply reply;
    bool ok;
    std::string expected;  // result JSON or error text
  } cases[] = {
      // A success status whose answer says nothing was merged is a failure.
      {FakeReply::json(200, json{{"merged", false}, {"sha", "s"}}), false,
       "Merge pull request failed: GitHub did not merge the pull request"},
      {FakeReply::json(200, json{{"merged", false}, {"message", "Base branch was modified"}, {"sha", "s"}}), false,
       "Merge pull request failed: Base branch was modified"},
      {FakeReply::json(200, json{{"merged", true}, {"message", nullptr}, {"sha", "s"}}), true,
       R"({"merged":true,"message":"Pull request merged","sha":"s"})"},
      {FakeReply::json(200, json{{"merged", true}}), false, "error decoding response body"},
      {FakeReply::json(405, json{{"message", "Pull Request is not mergeable"}, {"documentation_url", "d"}}), false,
       "Merge pull request failed: Pull Request is not mergeable"},
      {FakeReply::json(403, json{{"message", "Resource not accessible by integration"}}), false,
       "Merge pull request failed: Resource not accessible by integration. If this persists, sign out and sign in "
       "again to refresh GitHub permissions."},
      {FakeReply::text(409, "  "), false, "Merge pull request failed: 409 Conflict"},
  };
  for (const auto& c : cases) {
    server.on("PUT", "/repos/octo/tools/pulls/12/merge", c.reply);
    auto a = invoke("github_merge_pr", pr_args({{"mergeMethod", "merge"}}));
    EXPECT_EQ(a.ok, c.ok);
    // One column serves both outcomes: on success it is compared with the dumped value, otherwise
    // with the error.
    EXPECT_EQ(a.ok ? a.value.dump() : a.error, c.expected);
  }
}

TEST_F(PullWritesTest, ValidationComesBeforeSignInAndSendsNothing) {
  // With no token, a case that gets past validation must end in the sign-in message. The last two
  // cases do so, which shows that the earlier errors came from the check before it.
  host->state().github.token.set(std::nullopt);
  // Blanks are not trimmed here, so " merge" and "open " are refused, although other letter cases
  // are accepted elsewhere. A bad state stops the call even with a valid draft flag beside it.
  // Null counts as not given, so two nulls are the same as no arguments.
  struct Case {
    const char* command;
    json args;
    std::string expected;
  } cases[] = {
      {"github_merge_pr", {{"mergeMethod", " merge"}}, "mergeMethod must be merge, squash, or rebase"},
      {"github_merge_pr", {{"mergeMethod", "fast-forward"}}, "mergeMethod must be merge, squash, or rebase"},
      {"github_update_pr", {{"state", "merged"}, {"draft", true}}, "state must be open or closed"},
      {"github_update_pr", {{"state", "open "}}, "state must be open or closed"},
      {"github_update_pr", json::object(), "Provide state and/or draft to update the pull request"},
      {"github_update_pr",
       {{"state", nullptr}, {"draft", nullptr}},
       "Provide state and/or draft to update the pull request"},
      {"github_merge_pr", {{"mergeMethod", "merge"}}, "Sign in to GitHub to use Radazaru"},
      {"github_update_pr", {{"draft", false}}, "Sign in to GitHub to use Radazaru"},
  };
  for (const auto& c : cases) {
    auto a = invoke(c.command, pr_args(c.args));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.expected) << c.args.dump();
  }
  // Counted once after the loop, so it covers the eight cases together.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PullWritesTest, UpdateSendsTheStateOverRestAndChecksTheAnswer) {
  // This reply stays in place for the loop and for the request after it. Asking for open therefore
  // gets a successful answer that still says closed, which the command must report as a failure.
  server.on("PATCH", "/repos/octo/tools/pulls/12", FakeReply::json(200, pr_detail()));
  for (const char* state : {"Closed", "closed", "CLOSED"}) {
    server.clear_requests();
    auto a = invoke("github_update_pr", pr_args({{"state", state}}));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value.dump(),
              R"({"draft":false,"merged":false,"number":12,"state":"closed","title":"T","url":"https://w/pull/12"})");
    auto req = server.only_request();
    EXPECT_EQ(req.method, "PATCH");
    EXPECT_EQ(req.body, R"({"state":"closed"})");
  }
  // GitHub answered, but the pull request is not in the state asked for.
  EXPECT_EQ(invoke("github_update_pr", pr_args({{"state", "open"}})).error,
            "Update pull request failed: GitHub still shows pull request #12 as closed");

  // The creation time is not part of the command's answer, yet an answer without it is refused:
  // the whole record has to be readable.
  json no_created = pr_detail();
  no_created.erase("created_at");
  server.on("PATCH", "/repos/octo/tools/pulls/12", FakeReply::json(200, no_created));
  EXPECT_EQ(invoke("github_update_pr", pr_args({{"state", "closed"}})).error, "error decoding response body");
  // The body is plain text, not JSON, so the text itself serves as the reason. Of its 300
  // characters 280 are kept, followed by an ellipsis.
  server.on("PATCH", "/repos/octo/tools/pulls/12", FakeReply::text(422, std::string(300, 'z')));
  EXPECT_EQ(invoke("github_update_pr", pr_args({{"state", "open"}})).error,
            "Update pull request failed: " + std::string(280, 'z') + "\u2026");
}

TEST_F(PullWritesTest, ReadyForReviewGoesThroughGraphqlAndFlipsTheDraft) {
  // Starts as an open draft, so asking for draft false is a real change. The fake answers both the
  // REST and the GraphQL requests of this test.
  FakeGithubPull pull(server, "octo", "tools", 12, /*draft=*/true, "tok-9");
  auto a = invoke("github_update_pr", pr_args({{"draft", false}}));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_FALSE(pull.draft());
  EXPECT_EQ(a.value.dump(), R"({"draft":false,"merged":false,"number":12,"state":"open","title":"Add the feature",)"
                            R"("url":"https://github.invalid/octo/tools/pull/12"})");

  // The node id comes from the REST record; the flag changes in one mutation.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/repos/octo/tools/pulls/12");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/graphql");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  json body = requests[1].json_body();
  // Comparing the whole variables object shows that the node id is sent and nothing else with it.
  EXPECT_EQ(body["variables"], json({{"id", pull.node_id()}}));
  EXPECT_NE(body["query"].get<std::string>().find("markPullRequestReadyForReview"), std::string::npos);

  // The detail now shows it ready.
  EXPECT_EQ(invoke("github_get_pr", pr_args()).value["draft"], false);

  // Back to draft with the other mutation; a flag already as asked needs no mutation.
  server.clear_requests();
  // The flag has to be true on the fake after this call, because the repeat below relies on
  // finding nothing to change.
  ASSERT_TRUE(invoke("github_update_pr", pr_args({{"draft", true}})).ok);
  EXPECT_TRUE(pull.draft());
  EXPECT_NE(server.requests().back().json_body()["query"].get<std::string>().find("convertPullRequestToDraft"),
            std::string::npos);
  server.clear_requests();
  auto again = invoke("github_update_pr", pr_args({{"draft", true}}));
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value["draft"], true);
  // The current flag has to be read before the command can know that it already matches, so one
  // GET remains.
  EXPECT_EQ(server.only_request().method, "GET");

  // State and flag together: the state over REST (never "draft"), then the mutation.
  server.clear_requests();
  // The fake is a draft at this point, so the flag still needs its mutation after the state is
  // set. There is no GET among the two requests: the answer to the PATCH already brings what the
  // mutation needs.
  auto both = invoke("github_update_pr", pr_args({{"state", "closed"}, {"draft", false}}));
  ASSERT_TRUE(both.ok) << both.error;
  EXPECT_EQ(pull.state(), "closed");
  EXPECT_FALSE(pull.draft());
  EXPECT_EQ(both.value["state"], "closed");
  // Reuses the variable from above. The first body must hold the state alone, as the draft flag
  // belongs to the mutation.
  requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"state":"closed"})");
  EXPECT_EQ(requests[1].target, "/graphql");
}

TEST_F(PullWritesTest, ADraftChangeGithubDidNotMakeIsAFailure) {
  FakeGithubPull pull(server, "octo", "tools", 12, /*draft=*/true, "tok-9");
  // Each case sets up its own way of failing. Refused mutations give GitHub's message, with the
  // sign-in advice for the permission one. Ignored mutations look like a success, and the failure
  // is seen only by comparing the returned flag with the one asked for.
  struct Case {
    std::function<void()> arrange;
    std::string expected;
  } cases[] = {
      {[&] { pull.refuse_mutations("UNPROCESSABLE", "Pull request is closed"); },
       "Update pull request failed: Pull request is closed"},
      {[&] { pull.refuse_mutations("FORBIDDEN", "Resource not accessible by integration"); },
       "Update pull request failed: Resource not accessible by integration. If this persists, sign out and sign in "
       "again to refresh GitHub permissions."},
      {[&] { pull.ignore_mutations(); }, "Update pull request failed: GitHub still shows pull request #12 as a draft"},
      {[&] { host->state().github.token.set("tok-revoked"); }, "Update pull request failed: Bad credentials"},
  };
  for (const auto& c : cases) {
    // Undoes what the case before arranged, both the behavior of the mutations and the token. It
    // must run before arrange, or it would cancel the failure being tested.
    pull.accept_mutations();
    sign_in("tok-9");
    c.arrange();
    auto a = invoke("github_update_pr", pr_args({{"draft", false}}));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.expected);
    // Asks the fake itself, not the command's answer, whether the flag is unchanged. It also keeps
    // the next case valid: if the pull request were ready already, no mutation would be needed.
    EXPECT_TRUE(pull.draft());
  }

  // GraphQL answers that cannot be read, and a node GitHub does not know.
  sign_in("tok-9");
  // This local type hides the Answer that invoke returns for the rest of the test, so results here
  // are held by auto or read directly. GraphQL reports its errors with status 200, so the command
  // must look into the body: two errors are joined as "Could not resolve to a node; second". A
  // pull request that carries just its number is too little to decode.
  struct Answer {
    FakeReply reply;
    std::string expected;
  } answers[] = {
      {FakeReply::text(200, "<html>", "text/html"), "error decoding response body"},
      {FakeReply::json(200, json{{"data", nullptr}}), "error decoding response body"},
      {FakeReply::json(200, json{{"data", {{"markPullRequestReadyForReview", {{"pullRequest", {{"number", 12}}}}}}}}),
       "error decoding response body"},
      {FakeReply::json(
           200, json{{"errors",
                      {{{"type", "NOT_FOUND"}, {"message", "Could not resolve to a node"}}, {{"message", "second"}}}}}),
       "Update pull request failed: Could not resolve to a node; second"},
      {FakeReply::json(502, json{{"message", "Server Error"}}), "Update pull request failed: Server Error"},
  };
  for (const auto& c : answers) {
    // Replaces the GraphQL reply and leaves the fake's REST record in place, so the lookup still
    // succeeds and the failure comes from the mutation.
    server.on("POST", "/graphql", c.reply);
    EXPECT_EQ(invoke("github_update_pr", pr_args({{"draft", false}})).error, c.expected);
  }

  // A pull request that cannot be read is not changed.
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(404, json{{"message", "Not Found"}}));
  server.clear_requests();
  EXPECT_EQ(invoke("github_update_pr", pr_args({{"draft", false}})).error, "Update pull request failed: Not Found");
  // The one request is the failed lookup; no mutation follows it.
  EXPECT_EQ(server.request_count(), 1u);
}

// Runs six write commands through the same three refusals, so a command that builds its error text
// in its own way is caught. Each row holds the method and path its command really uses, and the
// smallest arguments that get past validation, for instance a list with one entry, since an empty
// one would send nothing.
TEST_F(PullWritesTest, RefusedWritesShowGitHubsOwnWordsOnceCutAndDecoded) {
  struct Write {
    const char* command;
    const char* method;
    const char* path;
    json args;
  } writes[] = {
      {"github_create_pr",
       "POST",
       "/repos/octo/tools/pulls",
       {{"owner", "octo"}, {"repo", "tools"}, {"title", "T"}, {"head", "f"}, {"base", "main"}}},
      {"github_request_reviewers",
       "POST",
       "/repos/octo/tools/pulls/12/requested_reviewers",
       {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}, {"reviewers", {"x"}}}},
      {"github_set_pr_labels",
       "POST",
       "/repos/octo/tools/issues/12/labels",
       {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}, {"labels", {"x"}}}},
      {"github_submit_review",
       "POST",
       "/repos/octo/tools/pulls/12/reviews",
       {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}, {"event", "APPROVE"}}},
      {"github_merge_pr",
       "PUT",
       "/repos/octo/tools/pulls/12/merge",
       {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}, {"mergeMethod", "merge"}}},
      {"github_update_pr",
       "PATCH",
       "/repos/octo/tools/pulls/12",
       {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}, {"state", "closed"}}},
  };
  // 1 << 20 is 1048576 characters of one letter, so the length of the kept run can be measured by
  // searching for it.
  const std::string huge(1 << 20, 'm');
  // Holds real quotes, a real line feed and an accented letter once the source is compiled, but no
  // backslash. That is what the search for a backslash below relies on.
  const std::string quoted = "He said \"no\"\nto caf\u00e9";
  for (const auto& w : writes) {
    // Adds the command's name to a failure, as the checks in this loop are the same for each row.
    SCOPED_TRACE(w.command);
    // A megabyte of message: cut to 280 bytes with "…".
    server.on(w.method, w.path, FakeReply::json(422, json{{"message", huge}}));
    std::string error = invoke(w.command, w.args).error;
    // Together with the next check this fixes the cut exactly: a run of 280 is present and a run
    // of 281 is not.
    EXPECT_NE(error.find(std::string(280, 'm') + "\u2026"), std::string::npos) << error.substr(0, 100);
    EXPECT_EQ(error.find(std::string(281, 'm')), std::string::npos);
    // The cut message takes 283 bytes, as the ellipsis is three in UTF-8. That leaves at most 116
    // for the command's own words, so the message cannot appear twice.
    EXPECT_LT(error.size(), 400u);

    // Quotes, line feeds and accents as GitHub meant them, never as JSON escapes.
    server.on(w.method, w.path, FakeReply::json(422, json{{"message", quoted}}));
    error = invoke(w.command, w.args).error;
    EXPECT_NE(error.find(quoted), std::string::npos) << error;
    EXPECT_EQ(error.find('\\'), std::string::npos) << error;

    // A message that is the status itself is said once.
    server.on(w.method, w.path, FakeReply::json(404, json{{"message", "404 Not Found"}}));
    error = invoke(w.command, w.args).error;
    EXPECT_NE(error.find("404 Not Found"), std::string::npos) << error;
    // The first and the last place found are the same just when the text occurs once. The shorter
    // search after it also catches a form such as "404 Not Found: Not Found", which this one would
    // let through.
    EXPECT_EQ(error.find("404 Not Found"), error.rfind("404 Not Found")) << error;
    EXPECT_EQ(error.find("Not Found"), error.rfind("Not Found")) << error;
  }
}

TEST_F(PullWritesTest, UpdateAnswersCarryMerged) {
  // Over REST: the answer's own flag.
  json merged = pr_detail();
  merged["merged"] = true;
  server.on("PATCH", "/repos/octo/tools/pulls/12", FakeReply::json(200, merged));
  auto a = invoke("github_update_pr", pr_args({{"state", "closed"}}));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["merged"], true);
  EXPECT_EQ(a.value["state"], "closed");

  // Over GraphQL: a merged pull request is in the state MERGED.
  FakeGithubPull pull(server, "octo", "tools", 12, /*draft=*/true, "tok-9");
  // Makes the fake ready for review, besides checking an unmerged answer. Without this step the
  // pull request would still be a draft, and the later request for draft true would send no
  // mutation.
  auto open = invoke("github_update_pr", pr_args({{"draft", false}}));
  ASSERT_TRUE(open.ok) << open.error;
  EXPECT_EQ(open.value["merged"], false);
  // This answer has no flag for merged, so the command derives it from the state: MERGED gives
  // merged true and the state closed. The isDraft value must be true, as the command compares it
  // with what was asked.
  json merged_pull = {{"number", 12}, {"title", "T"}, {"url", "u"}, {"state", "MERGED"}, {"isDraft", true}};
  // Takes the place of the fake's own GraphQL reply, while its REST record still answers the
  // lookup. The key must be the name of the mutation that is sent, here the one that turns a pull
  // request back into a draft.
  server.on("POST", "/graphql",
            FakeReply::json(200, json{{"data", {{"convertPullRequestToDraft", {{"pullRequest", merged_pull}}}}}}));
  auto done = invoke("github_update_pr", pr_args({{"draft", true}}));
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.value["merged"], true);
  EXPECT_EQ(done.value["state"], "closed");
}
