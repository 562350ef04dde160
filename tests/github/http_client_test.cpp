/*
 * Runs http::send against fake servers on loopback and checks both ends: the result the caller
 * gets and the requests the server recorded. Errors come in stages. A malformed request, or one
 * that gets no response head, makes send fail; a head with a failing status is still a result; and
 * a body that stalls shows up only when it is read. Replies are registered before the request is
 * sent, and the record is cleared before a second exchange is inspected in the same test.
 */
#include <gtest/gtest.h>

#include "http/http_client.hpp"
#include "support/fake_http.hpp"

using namespace dravelo;
using namespace dravelo::testing;
using namespace std::chrono_literals;

namespace {

// Used where a reply never completes, so that the test waits a fraction of a second and not for
// the default limits.
http::Limits short_limits() { return http::Limits{300ms, 300ms}; }

}  // namespace

TEST(HttpClient, SendsExactlyTheHeadersAndBodyGiven) {
  FakeHttpServer server;
  server.on("POST", "/form", FakeReply::json(201, json{{"ok", true}}));
  http::Request req("POST", server.base_url() + "/form?x=1");
  req.header("Accept", "application/json");
  // The third value holds "&" and "=", which would split it into more fields if they were sent as
  // they are. Escaped, it stays one field, and the decoded form below has three entries again.
  req.form_body({{"client_id", "abc"}, {"scope", "repo read:user"}, {"odd", "a&b=c/é"}});
  auto resp = http::send(req);
  ASSERT_TRUE(resp.ok()) << resp.error();
  EXPECT_EQ(resp->status(), 201);
  EXPECT_EQ(*resp->text(), R"({"ok":true})");

  auto got = server.only_request();
  EXPECT_EQ(got.target, "/form?x=1");
  EXPECT_EQ(got.header("Accept"), "application/json");
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  // The client adds neither of these by itself; a caller that needs them must set them.
  EXPECT_FALSE(got.has_header("User-Agent"));
  EXPECT_FALSE(got.has_header("Authorization"));
  EXPECT_EQ(got.body, "client_id=abc&scope=repo+read%3Auser&odd=a%26b%3Dc%2F%C3%A9");
  auto form = got.form();
  ASSERT_EQ(form.size(), 3u);
  EXPECT_EQ(form[2].second, "a&b=c/é");
}

// Content-Type comes from setting a body: the bare PATCH has none, while json_body adds
// application/json.
TEST(HttpClient, JsonBodyAndMethodsWithoutBody) {
  FakeHttpServer server;
  server.on("PATCH", "/t", FakeReply::text(205, ""));
  auto resp = http::send(http::Request("PATCH", server.base_url() + "/t"));
  ASSERT_TRUE(resp.ok()) << resp.error();
  EXPECT_EQ(resp->status(), 205);
  auto got = server.only_request();
  EXPECT_EQ(got.method, "PATCH");
  EXPECT_EQ(got.body, "");
  EXPECT_FALSE(got.has_header("Content-Type"));

  server.clear_requests();
  server.on("PUT", "/j", FakeReply::json(200, json::object()));
  http::Request put("PUT", server.base_url() + "/j");
  put.json_body(json{{"zeta", 1}, {"alpha", "é"}});
  ASSERT_TRUE(http::send(put).ok());
  got = server.only_request();
  EXPECT_EQ(got.body, R"({"alpha":"é","zeta":1})");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
}

// A bad header or URL does not fail while the request is being built. The error is reported by
// send, with the same text in all six cases, before anything reaches the server.
TEST(HttpClient, RefusesToBuildUnsafeRequestsAndSendsNothing) {
  FakeHttpServer server;
  const std::string url = server.base_url() + "/x";
  std::vector<http::Request> bad;
  bad.emplace_back("GET", url);
  // A line break inside a value would end this header and start another one on the wire.
  bad.back().header("Authorization", "Bearer abc\r\nX-Injected: yes");
  bad.emplace_back("GET", url);
  // The length is given because the text contains a NUL, where a plain C string would end: 8 bytes
  // of "Bearer a", the NUL and "b" make 10.
  bad.back().header("Authorization", std::string("Bearer a\0b", 10));
  bad.emplace_back("GET", url);
  bad.back().header("X-Bad", "tab\tis fine but DEL\x7f is not");
  bad.emplace_back("GET", url);
  bad.back().header("Bad Name", "v");
  bad.emplace_back("GET", "/models");            // no host
  bad.emplace_back("GET", "ftp://127.0.0.1/x");  // not http
  for (const auto& req : bad) {
    auto resp = http::send(req);
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error(), "builder error");
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, ConnectionRefusedIsASendFailureNamingTheUrl) {
  int port = closed_loopback_port();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/repos/o/r/pulls?state=open";
  auto resp = http::send(http::Request("GET", url));
  ASSERT_FALSE(resp.ok());
  // The message holds the full URL, query string included.
  EXPECT_EQ(resp.error(), "error sending request for url (" + url + ")");
}

TEST(HttpClient, HeadThatNeverComesEndsAtTheHeadLimit) {
  FakeHttpServer server;
  server.on("GET", "/slow", FakeReply::never_answer());
  http::Request req("GET", server.base_url() + "/slow");
  req.limits(short_limits());
  auto resp = http::send(req);
  ASSERT_FALSE(resp.ok());
  // This is the same text as for a refused connection, so the message alone does not tell the two
  // apart.
  EXPECT_EQ(resp.error(), "error sending request for url (" + server.base_url() + "/slow)");
}

TEST(HttpClient, StalledBodyIsATimeOutAfterASuccessfulHead) {
  FakeHttpServer server;
  server.on("GET", "/stall", FakeReply::stalled_body(200, R"({"items":[1,2,3,4,5,6,7,8]})"));
  http::Request req("GET", server.base_url() + "/stall");
  req.limits(short_limits());
  // send returns as soon as the head is in, so it succeeds with 200 here; the body limit then ends
  // the read in bytes() with an error of its own.
  auto resp = http::send(req);
  ASSERT_TRUE(resp.ok()) << resp.error();
  EXPECT_EQ(resp->status(), 200);
  auto body = resp->bytes();
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "timed out reading response body");
}

TEST(HttpClient, FailureStatusIsJudgedWithoutWaitingForTheBody) {
  FakeHttpServer server;
  server.on("GET", "/gone", FakeReply::stalled_body(404, "not here, and never finished"));
  // Long limits: the answer must come from the head alone.
  http::Request req("GET", server.base_url() + "/gone");
  req.limits(http::Limits{30s, 30s});
  auto resp = http::send(req);
  // A 404 is not an error of the exchange: ok() is true and only success() is false.
  ASSERT_TRUE(resp.ok()) << resp.error();
  EXPECT_EQ(resp->status(), 404);
  EXPECT_FALSE(resp->success());
}

TEST(HttpClient, RedirectsAreFollowedAndTheFinalStatusIsJudged) {
  FakeHttpServer server;
  server.on("GET", "/old", FakeReply::redirect(301, "/new"));
  server.on("GET", "/new", FakeReply::text(404, "missing"));
  http::Request req("GET", server.base_url() + "/old");
  req.header("Authorization", "Bearer same-origin");
  auto resp = http::send(req);
  ASSERT_TRUE(resp.ok()) << resp.error();
  EXPECT_EQ(resp->status(), 404);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/new");
  // The header is kept because the new path is on the same scheme, host and port.
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer same-origin");
}

// Both servers are on loopback and differ in port, which is enough to count as another origin.
// Authorization is dropped on the second request while other headers, such as User-Agent, travel
// on.
TEST(HttpClient, RedirectToAnotherPortNeverReceivesTheToken) {
  FakeHttpServer api;
  FakeHttpServer other;
  api.on("GET", "/user", FakeReply::redirect(302, other.base_url() + "/steal"));
  other.on("GET", "/steal", FakeReply::json(200, json{{"login", "x"}}));
  http::Request req("GET", api.base_url() + "/user");
  req.header("Authorization", "Bearer secret-token");
  req.header("User-Agent", "Dravelo-Desktop");
  auto resp = http::send(req);
  ASSERT_TRUE(resp.ok()) << resp.error();
  EXPECT_EQ(resp->status(), 200);
  auto got = other.only_request();
  EXPECT_FALSE(got.has_header("Authorization"));
  EXPECT_EQ(got.header("User-Agent"), "Dravelo-Desktop");
}

// After a 303 the second request is a GET, and the Content-Type goes together with the body it
// described.
TEST(HttpClient, SeeOtherTurnsAPostIntoAGetWithoutBody) {
  FakeHttpServer server;
  server.on("POST", "/create", FakeReply::redirect(303, "/result"));
  server.on("GET", "/result", FakeReply::json(200, json::object()));
  http::Request req("POST", server.base_url() + "/create");
  req.json_body(json{{"a", 1}});
  ASSERT_TRUE(http::send(req).ok());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_FALSE(reqs[1].has_header("Content-Type"));
}

TEST(HttpClient, RedirectLoopIsASendFailure) {
  FakeHttpServer server;
  server.on("GET", "/loop", FakeReply::redirect(302, "/loop"));
  auto resp = http::send(http::Request("GET", server.base_url() + "/loop"));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error(), "error sending request for url (" + server.base_url() + "/loop)");
  // The first request plus ten followed redirects make 11; the redirect in the eleventh reply is
  // not followed and send fails.
  EXPECT_EQ(server.request_count(), 11u);
}

TEST(HttpClient, StatusTexts) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(422), "422 Unprocessable Entity");
  EXPECT_EQ(http::status_text(304), "304 Not Modified");
  EXPECT_EQ(http::status_text(403), "403 Forbidden");
  // A code without a known reason gets a placeholder text. Such a status is still accepted from a
  // server, as the 599 exchange below shows.
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");

  FakeHttpServer server;
  server.on("GET", "/odd", FakeReply::text(599, "?"));
  auto resp = http::send(http::Request("GET", server.base_url() + "/odd"));
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status(), 599);
}

TEST(HttpClient, TextReplacesInvalidUtf8) {
  FakeHttpServer server;
  // The byte 0xFF never occurs in valid UTF-8. The literal is split because "b" is a hex digit and
  // would otherwise be read as part of the escape.
  server.on("GET", "/bytes",
            FakeReply::text(200,
                            "a\xff"
                            "b",
                            "text/plain"));
  auto resp = http::send(http::Request("GET", server.base_url() + "/bytes"));
  ASSERT_TRUE(resp.ok());
  // The bad byte becomes U+FFFD, three bytes in UTF-8, so 3 bytes of input give 5 bytes of text
  // and reading does not fail.
  EXPECT_EQ(*resp->text(),
            "a\xEF\xBF\xBD"
            "b");
}
