/*
 * Runs github_list_prs and github_get_pr against the fixture's fake server and checks both the
 * answer and the request that went out. A test registers a reply with server.on, calls invoke,
 * then reads ok, value or error from the answer and the recorded request from the server. The list
 * also works signed out, while the detail needs sign_in first and otherwise fails before any
 * request. pr_item and detail build well-formed GitHub replies, and tests damage or vary one part
 * of them, so that a failure points at that part. Where a test looks at requests more than once,
 * it calls clear_requests in between, because only_request is meant for a single recorded request.
 */
#include "github_fixture.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

class PullsTest : public GithubTest {};

// Builds one list entry. Passing nullptr as user yields a JSON null author rather than the default
// alice. The extra member has no counterpart in the mapped answer, so the exact text comparisons
// also prove that unknown members are dropped.
json pr_item(uint64_t number, json user = json{{"login", "alice"}}) {
  return json{{"number", number},
              {"title", "Fix it"},
              {"state", "open"},
              {"user", user},
              {"html_url", "https://example.invalid/o/r/pull/" + std::to_string(number)},
              {"extra", {{"ignored", true}}}};
}

// Builds a base or head side of a pull request, with sha and label derived from ref: "main" gives
// "main-sha" and "o:main". A null repo is written into the object as null, whereas a null user
// leaves the key out altogether.
json branch(const std::string& ref, json repo, json user = nullptr) {
  json b = {{"ref", ref}, {"sha", ref + "-sha"}, {"label", "o:" + ref}, {"repo", repo}};
  if (!user.is_null()) b["user"] = user;
  return b;
}

// A complete reply for octo/tools number 12 that decodes without error. Each call returns a fresh
// value, so a test can erase or overwrite members without touching another case. It has no merged
// member, which is why answers built from it unchanged report merged as false.
json detail() {
  return json{{"number", 12},
              {"title", "Add feature"},
              {"body", "Some *markdown*"},
              {"html_url", "https://example.invalid/octo/tools/pull/12"},
              {"state", "open"},
              {"draft", true},
              {"user", {{"login", "alice"}}},
              {"base", branch("main", {{"name", "tools"}, {"owner", {{"login", "octo"}}}, {"fork", false}})},
              {"head", branch("feature", {{"name", "tools"},
                                          {"owner", {{"login", "octo"}}},
                                          {"fork", false},
                                          {"clone_url", "https://example.invalid/octo/tools.git"}})},
              {"created_at", "2024-01-01T00:00:00Z"},
              {"updated_at", "2024-01-02T00:00:00Z"},
              {"mergeable", true},
              {"changed_files", 300},
              {"labels", {{{"name", "bug"}, {"color", "d73a4a"}, {"id", 5}}}},
              {"requested_reviewers", {{{"login", "bob"}}, {{"login", "carol"}}}}};
}

}  // namespace

TEST_F(PullsTest, ListSignedOutSendsNoTokenAndMapsTheItems) {
  server.on("GET", "/repos/octo/tools/pulls", FakeReply::json(200, json::array({pr_item(1), pr_item(2)})));
  auto a = invoke("github_list_prs", {{"owner", "octo"}, {"repo", "tools"}});
  // An ASSERT is used because the lines below index into the value, which has no such members when
  // the command failed.
  ASSERT_TRUE(a.ok) << a.error;
  // Comparing the dumped text pins the exact set of members, so one extra or missing key fails.
  // The dump lists keys in alphabetical order, and html_url comes out as url and user.login as a
  // plain user string.
  EXPECT_EQ(
      a.value["pulls"][0].dump(),
      R"({"number":1,"state":"open","title":"Fix it","url":"https://example.invalid/o/r/pull/1","user":"alice"})");
  EXPECT_EQ(a.value["pulls"].size(), 2u);

  auto req = server.only_request();
  EXPECT_EQ(req.method, "GET");
  // The command was given no state, so the state=open filter is added by the command itself.
  EXPECT_EQ(req.target, "/repos/octo/tools/pulls?state=open");
  EXPECT_EQ(req.header("User-Agent"), "Dravelo-Desktop");
  EXPECT_EQ(req.header("Accept"), "application/vnd.github+json");
  EXPECT_FALSE(req.has_header("Authorization"));
}

TEST_F(PullsTest, ListSignedInSendsTheTokenAndHandlesEmptyLists) {
  sign_in("tok-123");
  server.on("GET", "/repos/octo/tools/pulls", FakeReply::json(200, json::array()));
  auto a = invoke("github_list_prs", {{"owner", "octo"}, {"repo", "tools"}});
  ASSERT_TRUE(a.ok) << a.error;
  // An empty list is a success with an empty array under pulls, not an error and not null.
  EXPECT_EQ(a.value, json({{"pulls", json::array()}}));
  EXPECT_EQ(server.only_request().header("Authorization"), "Bearer tok-123");
}

// Statuses other than success are reported with their code and reason phrase, including 304 and a
// code without a known phrase. A 200 whose body has the wrong shape gives one fixed decode
// message. One bad entry is enough to fail the whole list, as the case with a valid item followed
// by a string shows.
TEST_F(PullsTest, ListFailures) {
  struct Case {
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {FakeReply::json(404, json{{"message", "Not Found"}}), "GitHub API error: 404 Not Found"},
      {FakeReply::text(304, ""), "GitHub API error: 304 Not Modified"},
      {FakeReply::text(599, ""), "GitHub API error: 599 <unknown status code>"},
      {FakeReply::text(200, "<html>not json</html>"), "error decoding response body"},
      {FakeReply::json(200, json::array({pr_item(1, json{{"id", 7}})})), "error decoding response body"},
      {FakeReply::json(200, json::array({pr_item(1), "not an object"})), "error decoding response body"},
      {FakeReply::json(200, json{{"pulls", json::array()}}), "error decoding response body"},
  };
  // Each pass registers the same route again, so the loop depends on the newest reply taking the
  // place of the earlier one.
  for (const auto& c : cases) {
    server.on("GET", "/repos/octo/tools/pulls", c.reply);
    auto a = invoke("github_list_prs", {{"owner", "octo"}, {"repo", "tools"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.expected);
  }
  // More values than a real answer holds, each cheap in text and dear once
  // built: refused before any is built, whatever their shape.
  auto items = [](size_t count, const std::string& item) {
    // Joins count copies of item into a JSON array as plain text. The text goes to the server as
    // it is, so the test never builds the huge value itself. The first copy is placed before the
    // loop, so count has to be at least 1.
    std::string text = "[" + item;
    for (size_t i = 1; i < count; ++i) text += "," + item;
    return text + "]";
  };
  // One such item counts as 7 values: the object, its number, title, state, user and html_url, and
  // the login inside user.
  const std::string item = R"({"number":1,"title":"t","state":"open","user":{"login":"a"},"html_url":"u"})";
  // With the limit of 250000 named in the message, the first body has 250000 empty objects and the
  // array around them takes it over. The second has 250000 / 7 + 1 = 35715 items, which is 250005
  // values before the array is counted. One fewer item would give 249998 plus the array and would
  // still fit.
  for (const std::string& body : {items(kMaxJsonValues, "{}"), items(kMaxJsonValues / 7 + 1, item)}) {
    server.on("GET", "/repos/octo/tools/pulls", FakeReply::text(200, body, "application/json"));
    EXPECT_EQ(invoke("github_list_prs", {{"owner", "octo"}, {"repo", "tools"}}).error,
              "error decoding response body: JSON holds more than 250000 values");
  }
  // A negative or fractional number fails the whole list.
  server.on("GET", "/repos/octo/tools/pulls",
            FakeReply::text(200, R"([{"number":-1,"title":"t","state":"open","user":{"login":"a"},"html_url":"u"}])"));
  EXPECT_EQ(invoke("github_list_prs", {{"owner", "octo"}, {"repo", "tools"}}).error, "error decoding response body");
}

TEST_F(PullsTest, ListKeepsAPullRequestWhoseAuthorWasDeleted) {
  // GitHub sends a null author for an account that no longer exists; the
  // other pull requests are still listed and that one has an empty author.
  server.on("GET", "/repos/octo/tools/pulls",
            FakeReply::json(200, json::array({pr_item(1), pr_item(2, nullptr), pr_item(3, json{{"login", "bob"}})})));
  auto a = invoke("github_list_prs", {{"owner", "octo"}, {"repo", "tools"}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value["pulls"].size(), 3u);
  EXPECT_EQ(a.value["pulls"][0]["user"], "alice");
  EXPECT_EQ(a.value["pulls"][1].dump(),
            R"({"number":2,"state":"open","title":"Fix it","url":"https://example.invalid/o/r/pull/2","user":""})");
  EXPECT_EQ(a.value["pulls"][2]["user"], "bob");

  // The detail of one pull request stays strict about its author.
  sign_in();
  // A null author, which the list turns into an empty string, makes the detail fail to decode.
  json d = detail();
  d["user"] = nullptr;
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(200, d));
  EXPECT_EQ(invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
            "error decoding response body");
}

TEST_F(PullsTest, PathValuesCannotChangeThePath) {
  server.on("GET", "/repos/a%2Fb/x%3Fy%23z/pulls", FakeReply::json(200, json::array()));
  auto a = invoke("github_list_prs", {{"owner", "a/b"}, {"repo", "x?y#z"}});
  ASSERT_TRUE(a.ok) << a.error;
  // The slash, question mark and hash are percent-encoded, so each value stays a single path
  // segment and the only query is the command's own.
  EXPECT_EQ(server.only_request().target, "/repos/a%2Fb/x%3Fy%23z/pulls?state=open");

  // Drops the list request, so that only_request below sees just the detail request.
  server.clear_requests();
  sign_in();
  // No reply is registered for this path and the result is ignored, since only the target matters.
  // An owner made up of dots alone becomes %2E%2E, so it can't be read as a parent directory. In
  // the repo the dots stay, but each percent sign becomes %25, so an already encoded slash isn't
  // decoded into a real one.
  invoke("github_get_pr", {{"owner", ".."}, {"repo", "..%2F..%2Fuser"}, {"number", 1}});
  EXPECT_EQ(server.only_request().target, "/repos/%2E%2E/..%252F..%252Fuser/pulls/1");
}

// The fixture starts signed out. The zero request count shows that the refusal comes before the
// network is touched, not from a reply of the server.
TEST_F(PullsTest, DetailNeedsSignInAndSendsNothingWithout) {
  auto a = invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Sign in to GitHub to use Radazaru");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PullsTest, DetailNumberIsAnUnsignedInteger) {
  // Signing in first rules out the sign-in refusal, so the error seen below comes from checking
  // the argument.
  sign_in();
  for (json bad : {json("12"), json(-1), json(1.5)}) {
    auto a = invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", bad}});
    EXPECT_FALSE(a.ok);
    // rfind with position 0 tests for a prefix. The wording after the colon depends on the kind of
    // bad value and is left open.
    EXPECT_EQ(a.error.rfind("invalid args `number` for command `github_get_pr`: ", 0), 0u) << a.error;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PullsTest, DetailMapsTheAnswer) {
  sign_in("tok-123");
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(200, detail()));
  auto a = invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  ASSERT_TRUE(a.ok) << a.error;
  // Snake case members come out in camel case, reviewers shrink to their logins, and labels lose
  // their id. Inside head, the repo object is flattened into owner, repo, cloneUrl and isFork,
  // while base keeps only label, ref and sha.
  EXPECT_EQ(a.value.dump(),
            R"({"base":{"label":"o:main","ref":"main","sha":"main-sha"},"body":"Some *markdown*","changedFiles":300,)"
            R"("createdAt":"2024-01-01T00:00:00Z","draft":true,)"
            R"("head":{"cloneUrl":"https://example.invalid/octo/tools.git","isFork":false,"label":"o:feature",)"
            R"("owner":"octo","ref":"feature","repo":"tools","sha":"feature-sha"},)"
            R"("labels":[{"color":"d73a4a","name":"bug"}],"mergeable":true,"merged":false,"number":12,)"
            R"("requestedReviewers":["bob","carol"],"state":"open","title":"Add feature",)"
            R"("updatedAt":"2024-01-02T00:00:00Z","url":"https://example.invalid/octo/tools/pull/12","user":"alice"})");
  auto req = server.only_request();
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(req.header("Accept"), "application/vnd.github+json");
}

// Mixes null and absent members to show which ones may be left out. Text falls back to an empty
// string, flags to false and lists to an empty array. mergeable and changedFiles stay null
// instead, so that a caller can tell "not known" from false or zero.
TEST_F(PullsTest, DetailDefaultsForMissingMembers) {
  sign_in();
  json d = detail();
  d["body"] = nullptr;
  d.erase("draft");
  d["mergeable"] = nullptr;
  d.erase("labels");
  d.erase("requested_reviewers");
  d.erase("changed_files");
  d["base"]["label"] = nullptr;
  d["head"].erase("label");
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(200, d));
  auto a = invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["body"], "");
  EXPECT_EQ(a.value["draft"], false);
  EXPECT_TRUE(a.value["mergeable"].is_null());
  EXPECT_EQ(a.value["labels"], json::array());
  EXPECT_EQ(a.value["requestedReviewers"], json::array());
  EXPECT_TRUE(a.value["changedFiles"].is_null());
  EXPECT_EQ(a.value["base"]["label"], "");
  EXPECT_EQ(a.value["head"]["label"], "");
  EXPECT_EQ(a.value["merged"], false);
}

TEST_F(PullsTest, DetailCarriesMerged) {
  sign_in();
  json d = detail();
  // A merged pull request keeps the state closed. Being merged is carried by its own flag, and a
  // null mergeable doesn't get in its way.
  d["state"] = "closed";
  d["merged"] = true;
  d["merged_at"] = "2024-01-03T00:00:00Z";
  d["mergeable"] = nullptr;
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(200, d));
  auto a = invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["state"], "closed");
  EXPECT_EQ(a.value["merged"], true);
}

TEST_F(PullsTest, DetailDecodeFailures) {
  sign_in();
  std::vector<json> bad;
  // These members have no default: leaving out any one of them fails the decode.
  for (const char* key : {"html_url", "created_at", "user", "head"}) {
    json d = detail();
    d.erase(key);
    bad.push_back(d);
  }
  // An absent labels or requested_reviewers gives an empty array, but an explicit null is refused.
  // The two forms aren't interchangeable here, unlike for body or label.
  json labels_null = detail();
  labels_null["labels"] = nullptr;
  bad.push_back(labels_null);
  json reviewers_null = detail();
  reviewers_null["requested_reviewers"] = nullptr;
  bad.push_back(reviewers_null);
  json no_color = detail();
  no_color["labels"][0].erase("color");
  bad.push_back(no_color);
  // An owner object that is present must have a login. The fallback to the head's user applies
  // when the owner is absent, not when it is incomplete.
  json owner_without_login = detail();
  owner_without_login["head"]["repo"]["owner"] = json::object();
  bad.push_back(owner_without_login);
  for (const auto& d : bad) {
    server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(200, d));
    auto a = invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "error decoding response body") << d.dump();
  }
  // A member given twice fails too.
  server.on("GET", "/repos/octo/tools/pulls/12",
            FakeReply::text(200, detail().dump().insert(1, R"("title":"first",)"), "application/json"));
  // The extra title is inserted after the opening brace of the dumped text, giving
  // {"title":"first",...,"title":"Add feature",...}. It has to be sent as text because a json
  // object can't hold the same key twice.
  EXPECT_EQ(invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
            "error decoding response body");

  // An HTTP failure of the detail has its own prefix, different from the one the list uses.
  server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(404, json{{"message", "Not Found"}}));
  EXPECT_EQ(invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}}).error,
            "GitHub get PR error: 404 Not Found");
}

// Covers how owner, repo, cloneUrl and isFork are worked out when GitHub leaves parts of the head
// out. The owner is the repo's owner, else the head's user, else octo, and a missing repo name
// becomes tools. A given clone_url wins; otherwise it is built as web/owner/repo.git. isFork is
// true when the flag says so or when the owner differs from the base, compared with case, so Octo
// against octo counts as a fork.
TEST_F(PullsTest, HeadRepositoryDerivation) {
  sign_in();
  // Clone URLs that have to be built start with the fake server's own address, so the expected
  // values can't be constants.
  const std::string web = server.base_url();
  struct Case {
    const char* name;
    json head_repo;
    json head_user;
    std::string owner, repo, clone_url;
    bool is_fork;
  } cases[] = {
      {"repo gone, user known", nullptr, {{"login", "alice"}}, "alice", "tools", web + "/alice/tools.git", true},
      {"repo gone, no user", nullptr, nullptr, "octo", "tools", web + "/octo/tools.git", false},
      {"other owner, fork false",
       {{"name", "tools"}, {"owner", {{"login", "bob"}}}, {"fork", false}},
       nullptr,
       "bob",
       "tools",
       web + "/bob/tools.git",
       true},
      {"owner differs in case only",
       {{"name", "tools"}, {"owner", {{"login", "Octo"}}}},
       nullptr,
       "Octo",
       "tools",
       web + "/Octo/tools.git",
       true},
      {"fork flag with same names",
       {{"name", "tools"}, {"owner", {{"login", "octo"}}}, {"fork", true}},
       nullptr,
       "octo",
       "tools",
       web + "/octo/tools.git",
       true},
      {"clone url given",
       {{"name", "tools2"}, {"clone_url", "https://c.invalid/x.git"}},
       {{"login", "dan"}},
       "dan",
       "tools2",
       "https://c.invalid/x.git",
       true},
  };
  for (const auto& c : cases) {
    json d = detail();
    // Replaces the whole head, so nothing from the default one, such as its clone_url, can leak
    // into a case.
    d["head"] = branch("feature", c.head_repo, c.head_user);
    server.on("GET", "/repos/octo/tools/pulls/12", FakeReply::json(200, d));
    auto a = invoke("github_get_pr", {{"owner", "octo"}, {"repo", "tools"}, {"number", 12}});
    // A failure here ends the test and skips the remaining cases, so the case name is printed to
    // show which one stopped it.
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
    const json& head = a.value["head"];
    EXPECT_EQ(head["owner"], c.owner) << c.name;
    EXPECT_EQ(head["repo"], c.repo) << c.name;
    EXPECT_EQ(head["cloneUrl"], c.clone_url) << c.name;
    EXPECT_EQ(head["isFork"], c.is_fork) << c.name;
  }
}
