// Secrets that `gh` or Git print never reach an answer, an error text or a
// streamed line of the developer commands.
#include "commands/git/redaction.hpp"
#include "commands/developer/dev_commands.hpp"
#include "dev_fixture.hpp"
#include "platform/credential_store.hpp"
#include "support/git_repo.hpp"

namespace dravelo::testing {
namespace {

using namespace std::chrono_literals;

const std::string kPat = "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz";
const std::string kAiKey = "sk-kilo-5f2e9c1d8b7a6e4f";

class Redaction : public DevTest {
 protected:
  void SetUp() override {
    DevTest::SetUp();
    store = std::make_shared<platform::MemoryCredentialStore>();
    platform::set_credential_store(store);
    // Both secrets are only in the credential store, not in memory.
    ASSERT_TRUE(store->set("github", kPat).ok());
    ASSERT_TRUE(store->set("ai-kilo", kAiKey).ok());
  }
  void TearDown() override { platform::set_credential_store(nullptr); }

  static void expect_clean(const std::string& text, const std::string& what) {
    EXPECT_EQ(text.find(kPat), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find("github_pat_11ABC"), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find(kAiKey), std::string::npos) << what << ": " << text;
  }
  std::shared_ptr<platform::MemoryCredentialStore> store;
};

TEST_F(Redaction, GhOutputInEveryAnswerAndError) {
  // A gh that shows the secrets in whatever it is asked.
  fake_gh("P=" + shell_quote(kPat) + "; K=" + shell_quote(kAiKey) + R"(;
case "$1 $2" in
  "--version ") printf 'gh version 2.40.0 %s\n' "$P" ;;
  "auth status") printf 'github.com\n  Token: %s\n  Key: %s\n' "$P" "$K" >&2 ;;
  "config get") printf '%s\n' "$P" ;;
  "config list") printf 'oauth_token=%s\n%s=%s\n' "$P" "$K" "$K" ;;
  "alias list") printf 'k: api -H "Authorization: %s"\n' "$K" ;;
  "run list") printf '[{"databaseId":1,"status":"completed","workflowName":"%s","createdAt":"c","url":"https://x/%s"}]' "$K" "$P" ;;
  "repo fork") printf 'Created fork with %s\n' "$P" ;;
  *) printf 'HTTP 401: bad credentials (%s, %s)\n' "$P" "$K" >&2; exit 1 ;;
esac)");
  struct Case {
    const char* command;
    json args;
    bool ok;
  } cases[] = {
      {"dev_gh_version", json::object(), true},
      {"dev_gh_auth_status", json::object(), true},
      {"dev_gh_config_get", {{"key", "oauth_token"}}, true},
      {"dev_gh_config_list", json::object(), true},
      {"dev_gh_alias_list", json::object(), true},
      {"dev_gh_run_list", json::object(), true},
      {"dev_gh_repo_fork", json::object(), true},
      {"dev_gh_release_create", {{"tag", "v1"}}, false},
      {"dev_gh_run_rerun", {{"runId", "7"}}, false},
      {"dev_gh_config_set", {{"key", "k"}, {"value", "v"}}, false},
  };
  for (const auto& c : cases) {
    Answer a = host.invoke(c.command, c.args);
    ASSERT_EQ(a.ok, c.ok) << c.command << " " << a.error;
    std::string text = a.ok ? a.value.dump() : a.error;
    expect_clean(text, c.command);
    EXPECT_NE(text.find("[redacted]"), std::string::npos) << c.command << ": " << text;
  }
  // What else was said stays.
  EXPECT_EQ(host.invoke("dev_gh_version").value["version"], "gh version 2.40.0 [redacted]");
  EXPECT_EQ(host.invoke("dev_gh_config_list").value.dump(),
            R"({"entries":[{"key":"oauth_token","value":"[redacted]"},{"key":"[redacted]","value":"[redacted]"}]})");
  EXPECT_EQ(host.invoke("dev_gh_auth_status").value["summary"], "github.com\n  Token: [redacted]\n  Key: [redacted]");
  env.fakes.take_calls();
}

TEST_F(Redaction, OnlyTheSecretChangesInAnAnswer) {
  // One entry of the list needs redacting; its neighbours stay as they were.
  fake_gh(R"(printf 'git_protocol=https\neditor=vim\ntoken=ghp_0123456789abcdefghij\n')");
  Answer a = host.invoke("dev_gh_config_list");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(), R"({"entries":[{"key":"git_protocol","value":"https"},{"key":"editor","value":"vim"},)"
                            R"({"key":"token","value":"[redacted]"}]})");
  env.fakes.take_calls();
}

TEST_F(Redaction, SecretsCutByTheSummaryLimitAreTakenOutFirst) {
  // The AI key straddles byte 800 of the status text.
  std::string padding(790, 'x');
  fake_gh("printf '%s%s\\n' " + shell_quote(padding) + " " + shell_quote(kAiKey));
  std::string summary = host.invoke("dev_gh_auth_status").value["summary"];
  EXPECT_EQ(summary, padding + "[redacted]");
  EXPECT_EQ(summary.find("sk-kilo"), std::string::npos);
  env.fakes.take_calls();
}

TEST_F(Redaction, GitConfigValuesAndNamesCarryingSecrets) {
  isolate_git_environment();
  GitRepo repo;
  repo.git({"config", "url.https://x:" + kPat + "@github.com/.insteadOf", "https://github.com/"});
  repo.git({"config", "http.extraHeader", "Authorization: Bearer " + kAiKey});
  Answer list = host.invoke("dev_git_config_list", {{"path", repo.str()}});
  ASSERT_TRUE(list.ok) << list.error;
  expect_clean(list.value.dump(), "list");
  bool found = false;
  for (const auto& e : list.value["entries"])
    if (e["key"] == "url.https://x:[redacted]@github.com/.insteadof") found = true;
  EXPECT_TRUE(found) << list.value.dump();
  Answer get = host.invoke("dev_git_config_get", {{"key", "http.extraHeader"}, {"path", repo.str()}});
  EXPECT_EQ(get.value.dump(), R"({"value":"Authorization: Bearer [redacted]"})");
  // Credentials this program does not hold are redacted by their place: a
  // header's value, the user of an address.
  repo.git({"config", "http.https://h.example/.extraHeader", "AUTHORIZATION: basic dXNlcjpwYXNzd29yZA=="});
  repo.git({"config", "remote.up.url", "https://glpat-AbCdEf0123456789xyz@gitlab.example/r.git"});
  list = host.invoke("dev_git_config_list", {{"path", repo.str()}});
  std::map<std::string, std::string> values;
  for (const auto& e : list.value["entries"]) values[e["key"]] = e["value"];
  EXPECT_EQ(values["http.https://h.example/.extraheader"], "AUTHORIZATION: basic [redacted]") << list.value.dump();
  EXPECT_EQ(values["remote.up.url"], "https://[redacted]@gitlab.example/r.git") << list.value.dump();
  // Git's error text naming a secret.
  Answer bad = host.invoke("dev_git_config_set", {{"key", kAiKey}, {"value", "v"}, {"path", repo.str()}});
  ASSERT_FALSE(bad.ok);
  expect_clean(bad.error, "set");
}

TEST_F(Redaction, RunWatchLines) {
  std::mutex mu;
  std::condition_variable cv;
  host.app().on_event([&](const RecordingApp::Event&) {
    std::lock_guard<std::mutex> lock(mu);
    cv.notify_all();
  });
  fake_gh("printf 'token %s\\n' " + shell_quote(kPat) + "; printf 'key %s\\n' " + shell_quote(kAiKey) + " >&2");
  ASSERT_TRUE(host.invoke("dev_gh_run_watch").ok);
  auto done = [&] {
    for (const auto& e : host.app().events())
      if (e.name == "dev:gh-run-done") return true;
    return false;
  };
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] {
      lock.unlock();
      bool d = done();
      lock.lock();
      return d;
    }));
  }
  ASSERT_TRUE(dev::wait_run_watch_threads_idle(20s));
  host.app().on_event(nullptr);
  std::vector<std::string> lines;
  for (const auto& e : host.app().events())
    if (e.name == "dev:gh-run-output") lines.push_back(json::parse(e.payload)["data"]);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"key [redacted]\n", "token [redacted]\n"}));
  env.fakes.take_calls();
}

TEST(RedactAnswer, StringsNamesAndErrors) {
  std::vector<std::string> secrets = {"s3cr3t-value"};
  CommandResult clean = redact_answer(JsonText(ojson{{"b", 1}, {"a", "plain"}}), secrets);
  EXPECT_EQ(clean->text(), R"({"b":1,"a":"plain"})");
  CommandResult nested = redact_answer(
      JsonText(ojson{{"z", ojson::array({"x s3cr3t-value y", 2})}, {"s3cr3t-value", ojson{{"k", "ghp_0123456789ab"}}}}),
      secrets);
  EXPECT_EQ(nested->text(), R"({"z":["x [redacted] y",2],"[redacted]":{"k":"[redacted]"}})");
  // Untouched members, objects and lists beside a redacted one keep their values.
  CommandResult beside = redact_answer(
      JsonText(ojson{{"a", ojson{{"k", "v"}, {"l", ojson::array({ojson{{"x", 1}}})}}}, {"b", "s3cr3t-value"}}),
      secrets);
  EXPECT_EQ(beside->text(), R"({"a":{"k":"v","l":[{"x":1}]},"b":"[redacted]"})");
  CommandResult failed = redact_answer(err("fatal: s3cr3t-value"), secrets);
  EXPECT_EQ(failed.error(), "fatal: [redacted]");
  // Token-shaped words need at least 8 characters after the prefix and a
  // word boundary before it.
  EXPECT_EQ(redact("ghp_short xghp_0123456789 ghp_0123456789", {}), "ghp_short xghp_0123456789 [redacted]");
}

TEST(RedactAnswer, AuthorizationHeaders) {
  struct Case {
    const char* text;
    const char* redacted;
  } cases[] = {
      {"http.extraheader=Authorization: Basic dXNlcjpwYXNz", "http.extraheader=Authorization: Basic [redacted]"},
      {"Authorization: Bearer abc.def-ghi\nnext line", "Authorization: Bearer [redacted]\nnext line"},
      {"proxy-authorization:token t0k3n", "proxy-authorization:token [redacted]"},
      {"Authorization: onlyonesecret", "Authorization: [redacted]"},
      {"-H 'Authorization: Digest username=\"a\", response=\"b\"' x", "-H 'Authorization: Digest [redacted]' x"},
      {"-H \"Authorization: Bearer t\" x", "-H \"Authorization: Bearer [redacted]\" x"},
      {"Authorization:   \nAuthorization: Basic [redacted]", "Authorization:   \nAuthorization: Basic [redacted]"},
      {"no header here: Basic authentication", "no header here: Basic authentication"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.text, {}), c.redacted) << c.text;
}

}  // namespace
}  // namespace dravelo::testing
