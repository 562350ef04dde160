// Runs against the desktop's real Secret Service (scripts/with-session
// provides a private, unlocked gnome-keyring). Every test uses its own
// service name, so the program's own entries are never touched.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gh_service/github_session.hpp"
#include "http/endpoints.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_http.hpp"
#include "support/invoke.hpp"
#include "support/text.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

class KeyringTest : public ::testing::Test {
 protected:
  // Without a session bus the test fails when CI is "true" and is skipped elsewhere, so a
  // misconfigured CI job cannot pass by running nothing. Either way SetUp returns before the store
  // is created.
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "keyring tests must run inside scripts/with-session";
      GTEST_SKIP() << "no D-Bus session: run inside scripts/with-session";
    }
    service = "dravelo-desktop-test-" + uuid_v4();
    store = platform::secret_service_store(service);
  }
  // Also runs after a skipped or failed SetUp, hence the null check. It removes the two keys the
  // tests write; a test that writes another key must add it here, or the entry stays in the
  // keyring. The credential store and endpoints are process-wide and have to be put back for later
  // tests.
  void TearDown() override {
    if (store) {
      (void)store->remove("github");
      (void)store->remove("ai-kilo");
    }
    platform::set_credential_store(nullptr);
    Endpoints::set_current(Endpoints::production());
  }

  std::string service;
  std::shared_ptr<platform::CredentialStore> store;
};

}  // namespace

// A missing entry is not an error: get succeeds with an empty optional and remove succeeds with
// false. The double dereference below therefore unwraps first the result and then the optional.
TEST_F(KeyringTest, SetGetReplaceRemove) {
  auto missing = store->get("github");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->has_value());
  auto removed_nothing = store->remove("github");
  ASSERT_TRUE(removed_nothing.ok()) << removed_nothing.error();
  EXPECT_FALSE(*removed_nothing);

  ASSERT_TRUE(store->set("github", "first").ok());
  // Writing the same key again replaces its value, and the accented letter checks that non-ASCII
  // text comes back unchanged.
  ASSERT_TRUE(store->set("github", "second \u00e9").ok());
  ASSERT_TRUE(store->set("ai-kilo", "other").ok());
  EXPECT_EQ(**store->get("github"), "second \u00e9");
  EXPECT_EQ(**store->get("ai-kilo"), "other");

  // Another store object (another start of the program) sees the same entry;
  // a store of another service does not.
  EXPECT_EQ(**platform::secret_service_store(service)->get("github"), "second \u00e9");
  EXPECT_FALSE(platform::secret_service_store(service + "-other")->get("github")->has_value());

  auto removed = store->remove("github");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(store->get("github")->has_value());
  // Removing one key must leave the other entry of the same service alone.
  EXPECT_EQ(**store->get("ai-kilo"), "other");
}

TEST_F(KeyringTest, SignInSurvivesARestartAndSignOutForgetsIt) {
  // Has to be installed before the first Host is created, because a Host reads its saved token at
  // start-up.
  platform::set_credential_store(store);
  FakeHttpServer github;
  Endpoints e = Endpoints::production();
  // Both bases point at the fake server, since the token exchange and the API calls go to
  // different hosts in production.
  e.github_api_base = github.base_url();
  e.github_web_base = github.base_url();
  Endpoints::set_current(e);
  ::setenv("GITHUB_CLIENT_ID", "Iv1.keyring-test", 1);
  github.on("POST", "/login/oauth/access_token", FakeReply::json(200, json{{"access_token", "gho_keyring"}}));
  github.on("GET", "/user", FakeReply::json(200, json{{"login", "octocat"}}));
  github.on(
      "GET", "/repos/octo/tools/pulls",
      FakeReply::json(
          200, json::array({json{
                   {"number", 3}, {"title", "t"}, {"state", "open"}, {"user", {{"login", "a"}}}, {"html_url", "u"}}})));

  {
    // The scope destroys this Host before the next one starts, so the token can reach the second
    // only through the keyring.
    Host first;
    auto poll = first.invoke("auth_github_device_poll", {{"deviceCode", "dev"}});
    ASSERT_TRUE(poll.ok) << poll.error;
    EXPECT_EQ(poll.value, json({{"success", true}}));
  }
  EXPECT_EQ(**store->get("github"), "gho_keyring");

  {
    Host restarted;  // start-up restores the token and looks the login up
    EXPECT_EQ(restarted.state().github.token.get(), "gho_keyring");
    EXPECT_EQ(restarted.state().github.login.get(), "octocat");
    auto token = restarted.invoke("auth_get_token");
    // The answer names the user and does not hand out the token.
    EXPECT_EQ(token.value, json({{"username", "octocat"}}));
    // Drops the start-up login lookup from the log, so that the listing is the only request left
    // to inspect.
    github.clear_requests();
    auto pulls = restarted.invoke("github_list_prs", {{"owner", "octo"}, {"repo", "tools"}});
    ASSERT_TRUE(pulls.ok) << pulls.error;
    EXPECT_EQ(pulls.value["pulls"][0]["number"], 3);
    EXPECT_EQ(github.only_request().header("Authorization"), "Bearer gho_keyring");

    EXPECT_TRUE(restarted.invoke("auth_logout").ok);
  }
  EXPECT_FALSE(store->get("github")->has_value());
  // A third start proves that signing out removed the stored entry and not merely the token in
  // memory.
  Host after_sign_out;
  EXPECT_FALSE(after_sign_out.state().github.token.get().has_value());
  ::unsetenv("GITHUB_CLIENT_ID");
}

TEST_F(KeyringTest, UnreachableStoreIsAnErrorNotASilentSuccess) {
  // This style runs the test binary again for the child instead of continuing from a plain fork,
  // which matters in a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The environment is changed inside the child process, so the broken bus address cannot leak
  // into other tests. The child exits with 0 only if both set and get failed, and the pattern
  // requires the storage error for each, in the order printed.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dravelo-bus", 1);
        ::unsetenv("DISPLAY");
        auto s = platform::secret_service_store(service, std::chrono::seconds(5));
        auto set = s->set("github", "secret");
        auto get = s->get("github");
        std::fprintf(stderr, "set=%s\nget=%s\n", set.ok() ? "ok" : set.error().c_str(),
                     get.ok() ? "ok" : get.error().c_str());
        std::exit(set.ok() || get.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "set=Platform secure storage failure: .*\nget=Platform secure storage failure: ");
}
