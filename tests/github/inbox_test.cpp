/*
 * Checks the notification and feed commands end to end, along with the functions that build their
 * links and summaries. The first two tests call those functions directly on tables. The InboxTest
 * cases put a token in the session, register a reply on the fake server, invoke a command, and
 * compare both the JSON answer and the request that went out. Registering the same path again
 * replaces the earlier reply, so each test moves through good, malformed and failing replies in
 * sequence.
 */
#include "gh_service/github_session.hpp"
#include "gh_service/inbox_records.hpp"
#include "github_fixture.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

class InboxTest : public GithubTest {};

// The record's own "url" is set to "ignored" because the answer must not use it: the link comes
// from the subject and the repository.
json notification(const std::string& id, bool unread, json subject, json repository) {
  return json{{"id", id},           {"unread", unread},         {"reason", "mention"}, {"updated_at", "u"},
              {"subject", subject}, {"repository", repository}, {"url", "ignored"}};
}

// The default owner has an avatar. Tests pass a null owner, or one without avatar_url, to reach
// the two cases that give an empty avatarUrl.
json repository(json owner = json{{"login", "o"}, {"avatar_url", "https://avatars/o"}}) {
  return json{{"full_name", "o/r"}, {"html_url", "https://web/o/r"}, {"owner", owner}};
}

}  // namespace

TEST(NotificationLinks, RulesByType) {
  Endpoints e = Endpoints::production();
  const std::string api = "https://api.github.com/repos/";
  struct Case {
    const char* type;  // nullptr: no type
    const char* url;   // nullptr: no url
    std::string title;
    std::string expected;
  } cases[] = {
      {"Release", nullptr, "Spring release", "https://github.com/o/r/releases/tag/Spring+release"},
      {"rElEaSe", "https://api.github.com/repos/o/r/releases/5", "v1.0/é",
       "https://github.com/o/r/releases/tag/v1.0%2F%C3%A9"},
      {"PullRequest", "https://api.github.com/repos/o/r/pulls/12", "t", "https://github.com/o/r/pull/12"},
      {"pullrequest", "https://api.github.com/repos/o/r/pulls/12/pulls/3", "t",
       "https://github.com/o/r/pull/12/pulls/3"},
      {"Issue", "https://api.github.com/repos/o/r/pulls/12", "t", "https://github.com/o/r/pulls/12"},
      {nullptr, "https://api.github.com/repos/o/r/issues/4", "t", "https://github.com/o/r/issues/4"},
      {"Issue", nullptr, "t", "https://web/o/r"},
      {"Issue", "https://evil.example/repos/o/r/issues/4", "t", "https://web/o/r"},
      {"Issue", "HTTPS://API.GITHUB.COM/repos/o/r/issues/4", "t", "https://web/o/r"},
  };
  for (const auto& c : cases) {
    github::NotificationItem item;
    item.subject_title = c.title;
    // A null in the table leaves the field unset, which is how a missing type or URL looks to
    // notification_link.
    if (c.type) item.subject_type = c.type;
    if (c.url) item.subject_url = c.url;
    item.repo_full_name = "o/r";
    item.repo_html_url = "https://web/o/r";
    EXPECT_EQ(github::notification_link(item, e), c.expected)
        << (c.type ? c.type : "-") << " " << (c.url ? c.url : "-");
  }
}

// The push count is the length of the "commits" array; "size" is not consulted, so {"size":4}
// gives 0. A payload that is null, of the wrong kind or without the expected text falls back to a
// neutral word such as "ref" or "updated". Event types match with exact case, and one without a
// rule is returned as its own summary.
TEST(FeedSummaries, OneLinePerEventType) {
  struct Case {
    std::string type;
    json payload;
    std::string expected;
  } cases[] = {
      {"PushEvent", {{"commits", {1, 2, 3}}}, "pushed 3 commit(s)"},
      {"PushEvent", {{"commits", {1}}}, "pushed 1 commit(s)"},
      {"PushEvent", {{"size", 4}}, "pushed 0 commit(s)"},
      {"PushEvent", nullptr, "pushed 0 commit(s)"},
      {"PushEvent", {{"commits", "many"}}, "pushed 0 commit(s)"},
      {"CreateEvent", {{"ref_type", "branch"}}, "created branch"},
      {"CreateEvent", {{"ref_type", 5}}, "created ref"},
      {"CreateEvent", json::array(), "created ref"},
      {"IssuesEvent", {{"action", "opened"}}, "opened an issue"},
      {"IssuesEvent", json::object(), "updated an issue"},
      {"PullRequestEvent", {{"action", "closed"}}, "closed a pull request"},
      {"PullRequestEvent", {{"action", nullptr}}, "updated a pull request"},
      {"WatchEvent", {{"action", "started"}}, "starred"},
      {"ForkEvent", nullptr, "forked"},
      {"ReleaseEvent", {{"action", "published"}}, "ReleaseEvent"},
      {"pushevent", {{"commits", {1}}}, "pushevent"},
      {"", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(github::feed_summary(c.type, c.payload), c.expected) << c.type << c.payload;
}

TEST_F(InboxTest, ListNotifications) {
  sign_in("tok-n");
  // The subject URL starts with the fake server's address because the fixture makes that the API
  // base; otherwise the link would fall back to the repository page.
  json pr_subject = {{"title", "Fix"}, {"url", server.base_url() + "/repos/o/r/pulls/12"}, {"type", "PullRequest"}};
  json untyped = {{"title", "Something"}, {"url", nullptr}};
  // Records 1 and 3 are unread, which gives the count of 2. The second has a null owner and the
  // third an owner without an avatar; neither may fail the list.
  server.on("GET", "/notifications",
            FakeReply::json(200, json::array({notification("1", true, pr_subject, repository()),
                                              notification("2", false, untyped, repository(nullptr)),
                                              notification("3", true, untyped, repository(json{{"login", "o"}}))})));
  auto a = invoke("github_list_notifications", {{"all", true}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["unreadCount"], 2);
  // Comparing the whole dump also catches a field that is added or missing, not only a wrong
  // value.
  EXPECT_EQ(a.value["notifications"][0].dump(),
            R"({"avatarUrl":"https://avatars/o","id":"1","reason":"mention","repo":"o/r","subjectType":"PullRequest",)"
            R"("title":"Fix","unread":true,"updatedAt":"u","url":")" +
                server.base_url() + R"(/o/r/pull/12"})");
  EXPECT_EQ(a.value["notifications"][1]["subjectType"], "");
  EXPECT_EQ(a.value["notifications"][1]["avatarUrl"], "");
  EXPECT_EQ(a.value["notifications"][1]["url"], "https://web/o/r");
  EXPECT_EQ(a.value["notifications"][2]["avatarUrl"], "");
  auto req = server.only_request();
  EXPECT_EQ(req.target, "/notifications?all=true&per_page=50");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-n");

  // Null here means that the argument is left out, which must give the same request as an explicit
  // false.
  for (json all : {json(nullptr), json(false)}) {
    server.clear_requests();
    json args = all.is_null() ? json::object() : json{{"all", all}};
    invoke("github_list_notifications", args);
    EXPECT_EQ(server.only_request().target, "/notifications?all=false&per_page=50");
  }
  server.on("GET", "/notifications", FakeReply::json(200, json::array()));
  EXPECT_EQ(invoke("github_list_notifications").value.dump(), R"({"notifications":[],"unreadCount":0})");
  // Text is not converted to a boolean; the command fails.
  EXPECT_FALSE(invoke("github_list_notifications", {{"all", "yes"}}).ok);

  // updated_at has to be present and unread has to be a real boolean. Unlike a missing subject
  // type or avatar, these are not replaced by a default, and the command reports a decoding error.
  json no_updated = notification("1", true, untyped, repository());
  no_updated.erase("updated_at");
  json unread_text = notification("1", true, untyped, repository());
  unread_text["unread"] = "true";
  for (const json& bad : {no_updated, unread_text}) {
    server.on("GET", "/notifications", FakeReply::json(200, json::array({bad})));
    EXPECT_EQ(invoke("github_list_notifications").error, "error decoding response body");
  }
  server.on("GET", "/notifications", FakeReply::json(401, json::object()));
  EXPECT_EQ(invoke("github_list_notifications").error, "GitHub notifications error: 401 Unauthorized");
}

TEST_F(InboxTest, MarkNotificationRead) {
  sign_in();
  server.on("PATCH", "/notifications/threads/123", FakeReply::text(205, ""));
  auto a = invoke("github_mark_notification_read", {{"id", "123"}});
  ASSERT_TRUE(a.ok) << a.error;
  // A 205 has no body to decode, so success is reported as null.
  EXPECT_TRUE(a.value.is_null());
  auto req = server.only_request();
  EXPECT_EQ(req.method, "PATCH");
  EXPECT_EQ(req.target, "/notifications/threads/123");

  server.clear_requests();
  // The id is encoded as one path segment. Its slashes become %2F, so the request stays below
  // /notifications/threads/ and cannot climb to /user; no reply is registered for that path and
  // the result is a 404.
  EXPECT_EQ(invoke("github_mark_notification_read", {{"id", "1/../../user"}}).error,
            "Mark notification read failed: 404 Not Found");
  EXPECT_EQ(server.only_request().target, "/notifications/threads/1%2F..%2F..%2Fuser");
}

TEST_F(InboxTest, Feed) {
  // Only the token is set, not the login that sign_in would add. The feed address contains the
  // login, so the command stops before it sends anything.
  host->state().github.token.set("tok-f");
  EXPECT_EQ(invoke("github_list_feed").error, "Could not resolve GitHub username");
  EXPECT_EQ(server.request_count(), 0u);

  host->state().github.login.set("octocat");
  json push = {{"id", "e1"},
               {"type", "PushEvent"},
               {"created_at", "t"},
               {"actor", {{"login", "bob"}, {"avatar_url", "https://avatars/bob"}}},
               {"repo", {{"name", "o/r"}, {"id", 5}}},
               {"payload", {{"commits", {1, 2}}}},
               {"public", true}};
  // This event has no avatar_url and a null payload. Both are accepted: the avatar becomes empty
  // and the summary does not need the payload.
  json fork = {{"id", "e2"},
               {"type", "ForkEvent"},
               {"created_at", "t"},
               {"actor", {{"login", "amy"}}},
               {"repo", {{"name", "x/y"}}},
               {"payload", nullptr}};
  // The path is registered without a query, yet it answers the request that carries ?per_page=40.
  server.on("GET", "/users/octocat/received_events", FakeReply::json(200, json::array({push, fork})));
  auto a = invoke("github_list_feed");
  ASSERT_TRUE(a.ok) << a.error;
  // The second piece uses the delimiter x because the text contains a closing parenthesis followed
  // by a quote, in "commit(s)", which would end a plain raw string.
  EXPECT_EQ(a.value["events"][0].dump(),
            R"({"actor":"bob","avatarUrl":"https://avatars/bob","createdAt":"t","id":"e1","repo":"o/r",)"
            R"x("summary":"pushed 2 commit(s)","type":"PushEvent","url":")x" +
                server.base_url() + R"(/o/r"})");
  EXPECT_EQ(a.value["events"][1]["avatarUrl"], "");
  EXPECT_EQ(a.value["events"][1]["summary"], "forked");
  EXPECT_EQ(server.only_request().target, "/users/octocat/received_events?per_page=40");

  // GitHub's schema allows a null type: that event is listed with an empty type
  // and summary, the others as before.
  json untyped = fork;
  untyped["type"] = nullptr;
  server.on("GET", "/users/octocat/received_events", FakeReply::json(200, json::array({push, untyped})));
  auto partial = invoke("github_list_feed");
  ASSERT_TRUE(partial.ok) << partial.error;
  EXPECT_EQ(partial.value["events"][0]["summary"], "pushed 2 commit(s)");
  EXPECT_EQ(partial.value["events"][1]["type"], "");
  EXPECT_EQ(partial.value["events"][1]["summary"], "");
  EXPECT_EQ(partial.value["events"][1]["actor"], "amy");
  server.clear_requests();

  // A null payload is fine, but the key itself must exist, and so must the actor's login. One bad
  // event fails the whole feed: the valid push event beside it is not returned alone.
  json no_payload = fork;
  no_payload.erase("payload");
  json no_login = fork;
  no_login["actor"].erase("login");
  for (const json& bad : {no_payload, no_login}) {
    server.on("GET", "/users/octocat/received_events", FakeReply::json(200, json::array({push, bad})));
    EXPECT_EQ(invoke("github_list_feed").error, "error decoding response body");
  }
  server.on("GET", "/users/octocat/received_events", FakeReply::json(503, json::object()));
  EXPECT_EQ(invoke("github_list_feed").error, "GitHub feed error: 503 Service Unavailable");

  // The login is still set here, so the missing token alone stops the command, again with no
  // request sent.
  host->state().github.token.set(std::nullopt);
  server.clear_requests();
  EXPECT_EQ(invoke("github_list_feed").error, "Sign in to GitHub to use Radazaru");
  EXPECT_EQ(server.request_count(), 0u);
}
