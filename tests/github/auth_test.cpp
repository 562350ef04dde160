/*
 * Checks the GitHub device sign-in by invoking the application's commands against a local fake
 * server and a replaceable credential store. A start command trades the client id for codes, and a
 * poll command trades the device code for a token. A token passes through the credential store
 * first, then the session's token slot, and then a /user request that fills the login slot; the
 * tests look at each of these places to see how far a run got. Restoring takes the same path from
 * the stored token, at start or on request, and logging out empties it all. Fake replies must be
 * registered before the command that needs them.
 */
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "gh_service/github_auth.hpp"
#include "lib/env_files.hpp"

#include "github_fixture.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

// Sets or clears the client-id variables for one test.
class ClientIdEnv {
 public:
  // Null and empty mean different things here: null removes a variable, while "" sets it to an
  // empty value. The defaults leave the other two unset, so a client id from the developer's own
  // environment cannot leak into a test.
  ClientIdEnv(const char* github, const char* dravelo = nullptr, const char* korva = nullptr) {
    put("GITHUB_CLIENT_ID", github);
    put("DRAVELO_GITHUB_CLIENT_ID", dravelo);
    put("KORVA_GITHUB_CLIENT_ID", korva);
  }
  // Leaves all three unset, whatever they held before the test.
  ~ClientIdEnv() {
    for (const char* n : {"GITHUB_CLIENT_ID", "DRAVELO_GITHUB_CLIENT_ID", "KORVA_GITHUB_CLIENT_ID"}) ::unsetenv(n);
  }

 private:
  // The last argument of setenv makes it replace a value that is already there.
  static void put(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
};

// A complete answer to a start request. Tests for failures add fields to a copy of it, so that
// only the added field can be the cause.
json device_code_answer() {
  return json{{"device_code", "dev-1"},
              {"user_code", "ABCD-1234"},
              {"verification_uri", "https://example.invalid/login/device"},
              {"expires_in", 900},
              {"interval", 5}};
}

class AuthTest : public GithubTest {};

}  // namespace

TEST_F(AuthTest, ClientIdComesFromTheFirstNonEmptyVariable) {
  struct Case {
    const char* github;
    const char* dravelo;
    const char* korva;
    std::string expected;
  } cases[] = {
      {"gh-id", "dr-id", "ko-id", "gh-id"},
      {"", "dr-id", "ko-id", "dr-id"},
      {nullptr, "", "ko-id", "ko-id"},
      {" spaced ", nullptr, nullptr, " spaced "},
  };
  // An empty variable is passed over like a missing one: "" then "dr-id" gives "dr-id". A value
  // with blanks around it is sent as it stands, not trimmed.
  for (const auto& c : cases) {
    ClientIdEnv env(c.github, c.dravelo, c.korva);
    server.on("POST", "/login/device/code", FakeReply::json(200, device_code_answer()));
    // Drops the request of the previous round; only_request below expects exactly one.
    server.clear_requests();
    auto a = invoke("auth_github_device_start");
    ASSERT_TRUE(a.ok) << a.error;
    auto form = server.only_request().form();
    ASSERT_EQ(form.size(), 2u);
    EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"client_id", c.expected}));
  }
}

TEST_F(AuthTest, DeviceStartWithoutClientIdSendsNothing) {
  ClientIdEnv env(nullptr);
  auto a = invoke("auth_github_device_start");
  EXPECT_FALSE(a.ok);
  // A release build names the file in the data folder it reads at start; a
  // development build names the source tree's .env.
  const std::string where =
      development_build() ? std::string("the repo-root .env") : (host->state().app_data_dir / ".env").string();
  EXPECT_EQ(a.error, "GITHUB_CLIENT_ID is not set. Add it to " + where + " and restart Dravelo.");
  // The missing id is noticed before anything goes out, so the user gets the advice above and not
  // an answer from GitHub about an empty id.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AuthTest, DeviceStartSendsTheFormAndAnswersTheCodes) {
  ClientIdEnv env("Iv1.client");
  server.on("POST", "/login/device/code", FakeReply::json(200, device_code_answer()));
  auto a = invoke("auth_github_device_start");
  ASSERT_TRUE(a.ok) << a.error;
  // The keys change from GitHub's snake_case to the camelCase of the command's answer. They are
  // compared as text in alphabetical order, the order in which the json type keeps them.
  EXPECT_EQ(a.value.dump(), R"({"deviceCode":"dev-1","expiresIn":900,"interval":5,"userCode":"ABCD-1234",)"
                            R"("verificationUri":"https://example.invalid/login/device"})");
  auto req = server.only_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.header("Accept"), "application/json");
  EXPECT_FALSE(req.has_header("User-Agent"));
  // No token exists at this point of the sign-in. The lookup of /user, in contrast, sends both
  // Authorization and User-Agent.
  EXPECT_FALSE(req.has_header("Authorization"));
  EXPECT_EQ(req.form(), (std::vector<std::pair<std::string, std::string>>{{"client_id", "Iv1.client"},
                                                                          {"scope", "repo read:user notifications"}}));
}

TEST_F(AuthTest, DeviceStartFailures) {
  ClientIdEnv env("Iv1.client");
  // Keeps all the codes of a good answer, so the row using it shows that an error field wins even
  // when the rest is complete and the status is 200.
  json with_error = device_code_answer();
  with_error["error"] = "unauthorized_client";
  json with_description = with_error;
  with_description["error_description"] = "App is suspended";
  const std::string no_code = R"({"message":"Not Found"})";
  const std::string bad_error = R"({"error":42})";
  struct Case {
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {FakeReply::text(404, no_code, "application/json"),
       "Invalid response from GitHub device code endpoint (404 Not Found): " + no_code},
      {FakeReply::text(400, bad_error, "application/json"),
       "Invalid response from GitHub device code endpoint (400 Bad Request): " + bad_error},
      {FakeReply::text(200, "<html>", "text/html"),
       "Invalid response from GitHub device code endpoint (200 OK): <html>"},
      {FakeReply::json(200, with_error), "GitHub device auth failed: unauthorized_client"},
      {FakeReply::json(200, with_description),
       "GitHub device auth failed: unauthorized_client \u2014 App is suspended"},
      {FakeReply::json(503, device_code_answer()), "GitHub device auth HTTP 503 Service Unavailable"},
  };
  // The rows show the order of the checks. A body that is neither a set of codes nor a readable
  // error is quoted with its status; an error of 42 falls here because it is not text. A readable
  // error comes next, with its description after a dash if there is one. A bad status matters by
  // itself only when the body holds good codes, as in the 503 row.
  for (const auto& c : cases) {
    server.on("POST", "/login/device/code", c.reply);
    auto a = invoke("auth_github_device_start");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.expected);
  }
}

namespace {

// The error answers GitHub documents for the device flow, each with the
// description it sends. GitHub answers most of them with status 400 at the
// start and 200 when polling; the status never changes the text.
struct DocumentedError {
  const char* code;
  const char* description;
};
const DocumentedError kDocumentedErrors[] = {
    {"device_flow_disabled", "Device Flow must be explicitly enabled for this App"},
    {"incorrect_client_credentials", "The client_id and/or client_secret passed are incorrect."},
    {"unsupported_grant_type", "The grant type must be urn:ietf:params:oauth:grant-type:device_code."},
    {"incorrect_device_code", "The device_code provided is not valid."},
    {"expired_token", "The device_code has expired."},
    {"access_denied", "The authorization request was denied."},
};

}  // namespace

// The two commands report the same text differently: a refused start fails the command, while a
// refused poll succeeds and carries the text in the "error" field of its answer. Callers of the
// poll must therefore look into the value as well.
TEST_F(AuthTest, EveryDocumentedErrorGivesGithubsCodeAndDescription) {
  ClientIdEnv env("Iv1.client");
  for (const auto& e : kDocumentedErrors) {
    SCOPED_TRACE(e.code);
    const std::string expected = std::string("GitHub device auth failed: ") + e.code + " \u2014 " + e.description;
    const json answer = {
        {"error", e.code}, {"error_description", e.description}, {"error_uri", "https://docs.github.com/device-flow"}};
    // Each error is sent with both statuses, and the expected text is the same, so the body has to
    // be read before the status is judged.
    for (int status : {400, 200}) {
      server.on("POST", "/login/device/code", FakeReply::json(status, answer));
      auto start = invoke("auth_github_device_start");
      EXPECT_FALSE(start.ok);
      EXPECT_EQ(start.error, expected) << status;

      server.on("POST", "/login/oauth/access_token", FakeReply::json(status, answer));
      auto poll = invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}});
      ASSERT_TRUE(poll.ok) << poll.error;
      EXPECT_EQ(poll.value, json({{"error", expected}})) << status;
    }
    // Without a description the code stands alone.
    server.on("POST", "/login/device/code", FakeReply::json(400, json{{"error", e.code}}));
    EXPECT_EQ(invoke("auth_github_device_start").error, std::string("GitHub device auth failed: ") + e.code);
  }
  // Waiting and slowing down are not failures, whatever the status.
  server.on(
      "POST", "/login/oauth/access_token",
      FakeReply::json(400, json{{"error", "slow_down"}, {"error_description", "Too many requests"}, {"interval", 10}}));
  // Description and interval from GitHub are not passed on; the caller learns only that it should
  // slow down.
  EXPECT_EQ(invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}}).value, json({{"slowDown", true}}));
  server.on("POST", "/login/oauth/access_token", FakeReply::json(400, json{{"error", "authorization_pending"}}));
  EXPECT_EQ(invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}}).value, json({{"pending", true}}));
  // None of the answers above held a token, so the slot must still be empty.
  EXPECT_FALSE(host->state().github.token.get().has_value());
}

TEST_F(AuthTest, PollAnswersMapToResults) {
  ClientIdEnv env("Iv1.client");
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {R"({"error":"authorization_pending","error_description":"wait"})", R"({"pending":true})"},
      {R"({"error":"slow_down"})", R"({"slowDown":true})"},
      {R"({"error":"access_denied","error_description":""})",
       R"({"error":"GitHub device auth failed: access_denied"})"},
      {R"({})", R"({"pending":true})"},
      {R"({"access_token":"t","error":"access_denied"})", R"({"error":"GitHub device auth failed: access_denied"})"},
  };
  // Two rows are easy to break. An empty object counts as still pending, so polling goes on. An
  // answer with both a token and an error counts as an error, and the checks after the loop make
  // sure that this token reached neither the slot nor the store. An empty description is treated
  // as none, so no dash is printed.
  for (const auto& c : cases) {
    server.on("POST", "/login/oauth/access_token", FakeReply::text(200, c.body, "application/json"));
    auto a = invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}});
    ASSERT_TRUE(a.ok) << c.body << ": " << a.error;
    EXPECT_EQ(a.value.dump(), c.expected) << c.body;
  }
  EXPECT_FALSE(host->state().github.token.get().has_value());
  EXPECT_FALSE(store->peek("github").has_value());

  // The last request recorded is the poll of the final row; its form would be the same for any
  // row.
  auto req = server.requests().back();
  EXPECT_EQ(req.header("Accept"), "application/json");
  EXPECT_FALSE(req.has_header("User-Agent"));
  EXPECT_EQ(req.form(), (std::vector<std::pair<std::string, std::string>>{
                            {"client_id", "Iv1.client"},
                            {"device_code", "dev-1"},
                            {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));

  server.on("POST", "/login/oauth/access_token", FakeReply::text(200, "not json"));
  auto bad = invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}});
  // A body that cannot be decoded fails the command itself, unlike an error that GitHub reports,
  // which comes back inside the value.
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "error decoding response body");

  // The device code is the caller's to keep and hand in with each poll; without it the command is
  // refused by name of the missing key.
  auto missing = invoke("auth_github_device_poll");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error,
            "invalid args `deviceCode` for command `auth_github_device_poll`: command auth_github_device_poll "
            "missing required key deviceCode");
}

TEST_F(AuthTest, SuccessfulPollStoresTheTokenAndLooksUpTheLogin) {
  ClientIdEnv env("Iv1.client");
  server.on("POST", "/login/oauth/access_token", FakeReply::json(200, json{{"access_token", "gho_secret"}}));
  server.on("GET", "/user", FakeReply::json(200, json{{"login", "octocat"}, {"id", 1}}));
  auto a = invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, json({{"success", true}}));
  // The token must be in both places: the store keeps it for the next start, and the slot serves
  // the requests of this run.
  EXPECT_EQ(store->peek("github"), "gho_secret");
  EXPECT_EQ(host->state().github.token.get(), "gho_secret");
  EXPECT_EQ(host->state().github.login.get(), "octocat");

  // The lookup is the last request and already uses the token just received, so the token has to
  // be known before /user is asked.
  auto login_req = server.requests().back();
  EXPECT_EQ(login_req.target, "/user");
  EXPECT_EQ(login_req.header("Authorization"), "Bearer gho_secret");
  EXPECT_EQ(login_req.header("User-Agent"), "Dravelo-Desktop");
  EXPECT_NE(login_req.header("Accept"), "application/vnd.github+json");
}

TEST_F(AuthTest, RefusedLoginKeepsThePreviousLoginAndTheToken) {
  ClientIdEnv env("Iv1.client");
  host->state().github.login.set("previous");
  server.on("POST", "/login/oauth/access_token", FakeReply::json(200, json{{"access_token", "gho_new"}}));
  server.on("GET", "/user", FakeReply::json(401, json{{"message", "Bad credentials"}}));
  auto a = invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}});
  ASSERT_TRUE(a.ok) << a.error;
  // The sign-in counts as done once the token is held; GitHub refusing the lookup with 401 does
  // not undo it, and the login slot is not touched.
  EXPECT_EQ(a.value, json({{"success", true}}));
  EXPECT_EQ(store->peek("github"), "gho_new");
  EXPECT_EQ(host->state().github.token.get(), "gho_new");
  EXPECT_EQ(host->state().github.login.get(), "previous");

  // A login answer that does not decode fails the poll, but the token stays.
  server.on("GET", "/user", FakeReply::json(200, json{{"name", "no login"}}));
  // The token reply registered above still answers this second poll; only the /user reply has
  // changed. It lacks the "login" field, which counts as a decoding failure and not as a refusal.
  auto bad = invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "error decoding response body");
  EXPECT_EQ(host->state().github.token.get(), "gho_new");
}

TEST_F(AuthTest, StoreFailureStoresNothing) {
  ClientIdEnv env("Iv1.client");
  store->fail_with("the keyring is locked");
  server.on("POST", "/login/oauth/access_token", FakeReply::json(200, json{{"access_token", "gho_secret"}}));
  auto a = invoke("auth_github_device_poll", {{"deviceCode", "dev-1"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Platform secure storage failure: the keyring is locked");
  // The message may be shown or logged, so the token must not appear in it.
  EXPECT_EQ(a.error.find("gho_secret"), std::string::npos);
  // Storing comes before everything else. If it fails, the session must not look signed in with a
  // token that would be gone after a restart.
  EXPECT_FALSE(host->state().github.token.get().has_value());
  EXPECT_FALSE(host->state().github.login.get().has_value());
  EXPECT_EQ(server.request_count(), 1u);  // no login lookup
}

TEST_F(AuthTest, GetTokenRestoresTheStoredSignIn) {
  // Nothing stored: null, and the slots are left alone.
  host->state().github.login.set("kept");
  auto none = invoke("auth_get_token");
  ASSERT_TRUE(none.ok);
  // The answer tells what the store gave, not what the slot holds: the username is null although
  // the login slot still says "kept".
  EXPECT_EQ(none.value, json({{"username", nullptr}}));
  EXPECT_EQ(host->state().github.login.get(), "kept");
  EXPECT_EQ(server.request_count(), 0u);

  ASSERT_TRUE(store->set("github", "gho_stored").ok());
  server.on("GET", "/user", FakeReply::json(200, json{{"login", "octocat"}}));
  auto found = invoke("auth_get_token");
  EXPECT_EQ(found.value, json({{"username", "octocat"}}));
  EXPECT_EQ(host->state().github.token.get(), "gho_stored");
  EXPECT_EQ(host->state().github.login.get(), "octocat");

  // A refused token still goes into the slot; the login is emptied.
  server.on("GET", "/user", FakeReply::json(401, json::object()));
  auto refused = invoke("auth_get_token");
  // Restoring differs from polling here: a 401 on /user empties the login slot, whereas a poll
  // leaves the previous login in place.
  EXPECT_EQ(refused.value, json({{"username", nullptr}}));
  EXPECT_EQ(host->state().github.token.get(), "gho_stored");
  EXPECT_FALSE(host->state().github.login.get().has_value());

  // An unreachable GitHub: null, token held.
  Endpoints e = Endpoints::current();
  // Nothing listens on this port, so the connection is refused at once and the test need not wait
  // for a time limit.
  e.github_api_base = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  Endpoints::set_current(e);
  auto offline = invoke("auth_get_token");
  EXPECT_EQ(offline.value, json({{"username", nullptr}}));
  // Being offline says nothing about the token, so it stays usable for when the network is back.
  EXPECT_EQ(host->state().github.token.get(), "gho_stored");

  // A store that cannot be read is the same as nothing stored.
  store->fail_with("no secret service");
  // The refusal above emptied the slot, so it is filled again to show that a failing store leaves
  // it alone.
  host->state().github.login.set("kept");
  auto broken = invoke("auth_get_token");
  EXPECT_EQ(broken.value, json({{"username", nullptr}}));
  EXPECT_EQ(host->state().github.login.get(), "kept");
}

TEST_F(AuthTest, FreshStartRestoresTheSignIn) {
  ASSERT_TRUE(store->set("github", "gho_stored").ok());
  server.on("GET", "/user", FakeReply::json(200, json{{"login", "octocat"}}));
  // No command is invoked: creating a Host is enough to restore the sign-in, so store and reply
  // have to be in place before this line.
  Host fresh;
  EXPECT_EQ(fresh.state().github.token.get(), "gho_stored");
  EXPECT_EQ(fresh.state().github.login.get(), "octocat");
}

TEST_F(AuthTest, LogoutForgetsEverythingAndNeverFails) {
  ASSERT_TRUE(store->set("github", "gho_stored").ok());
  sign_in("gho_stored", "octocat");
  // The second round logs out with nothing left to remove, which must succeed just the same.
  for (int i = 0; i < 2; ++i) {
    auto a = invoke("auth_logout");
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.value.is_null());
  }
  EXPECT_FALSE(store->peek("github").has_value());
  EXPECT_FALSE(host->state().github.token.get().has_value());
  EXPECT_FALSE(host->state().github.login.get().has_value());

  sign_in();
  // The store can no longer remove anything, yet the session is emptied and the command reports
  // success, so the user is signed out of the running program in any case.
  store->fail_with("locked");
  EXPECT_TRUE(invoke("auth_logout").ok);
  EXPECT_FALSE(host->state().github.token.get().has_value());
}

namespace {

// A store whose reads never answer until released.
class HangingStore : public platform::CredentialStore {
 public:
  // Blocks the calling thread until release. The predicate makes a wake-up without cause go back
  // to waiting, and lets a read that starts after release return at once. The token it then gives
  // is how a test recognises an answer that came late.
  Result<std::optional<std::string>> get(std::string_view) override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return released_; });
    return std::optional<std::string>("late-token");
  }
  // Writing and removing answer at once and keep nothing; only reading is meant to hang.
  Status set(std::string_view, std::string_view) override { return ok_status(); }
  Result<bool> remove(std::string_view) override { return false; }
  void release() {
    {
      // The flag changes under the mutex so that a reader cannot miss it between testing the
      // predicate and going to sleep. The inner block ends before the notification, so a woken
      // reader does not run into a lock still held here.
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace

TEST_F(AuthTest, AStoreThatNeverAnswersDoesNotHoldUpTheRestore) {
  // Shared ownership matters: the read is still inside get when the restore below gives up, so the
  // store must live on until that read has returned.
  auto hanging = std::make_shared<HangingStore>();
  platform::set_credential_store(hanging);
  // Since get cannot return before release, coming back at all shows that the read is waited for
  // no longer than the given 100 ms. The answer is the same as with nothing stored.
  auto result = github::restore_github_sign_in(host->state().github, std::chrono::milliseconds(100));
  EXPECT_EQ(result, json({{"username", nullptr}}));
  EXPECT_FALSE(host->state().github.token.get().has_value());
  // Lets the abandoned read finish; otherwise its thread would stay blocked after the test.
  hanging->release();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AuthTest, TheBackgroundRestoreHoldsNobodyUpAndFillsTheSessionOnceTheStoreAnswers) {
  auto hanging = std::make_shared<HangingStore>();
  platform::set_credential_store(hanging);
  server.on("GET", "/user", FakeReply::json(200, json{{"login", "octocat"}}));
  // The session is shared, not borrowed as in the direct call above, because the background work
  // goes on after the caller has returned.
  auto session = std::make_shared<GitHubSession>();
  // The limit is far longer than the test needs, so it is the release and not the time limit that
  // ends the wait.
  auto answer = github::restore_github_sign_in_in_background(session, std::chrono::seconds(60));
  // The store has not answered: the caller is back, and nothing is known yet.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_FALSE(session->token.get().has_value());
  EXPECT_EQ(server.request_count(), 0u);

  hanging->release();
  // get waits for the whole restore, including the /user lookup, so both slots can be read right
  // after it.
  EXPECT_EQ(answer.get(), json({{"username", "octocat"}}));
  EXPECT_EQ(session->token.get(), "late-token");
  EXPECT_EQ(session->login.get(), "octocat");
}
