// The diagnostics file: its exact shape, and that no secret reaches it.
#include "commands/developer/dev_commands.hpp"
#include "dev_fixture.hpp"
#include "gh_service/github_session.hpp"
#include "platform/credential_store.hpp"
#include "support/git_repo.hpp"

namespace dravelo::testing {
namespace {

class Diagnostics : public DevTest {
 protected:
  void SetUp() override {
    DevTest::SetUp();
    isolate_git_environment();
    store = std::make_shared<platform::MemoryCredentialStore>();
    platform::set_credential_store(store);
  }
  void TearDown() override { platform::set_credential_store(nullptr); }
  json export_to(const fs::path& dir, std::string* text = nullptr) {
    Answer a = host.invoke("dev_export_diagnostics", {{"dir", dir.string()}});
    EXPECT_TRUE(a.ok) << a.error;
    if (!a.ok) return nullptr;
    std::string path = a.value["path"];
    std::string content = read_text(path);
    if (text) *text = content;
    return json::parse(content);
  }
  std::shared_ptr<platform::MemoryCredentialStore> store;
};

TEST_F(Diagnostics, FileShapeAndNoSecrets) {
  const std::string token = "gho_16C7e42F292c6912E7710c838347Ae178B4a";
  const std::string ai_key = "sk-live-0123456789abcdef";
  host.state().github.token.set(token);
  ASSERT_TRUE(store->set("ai-opencode", ai_key).ok());
  // A gh that shows both secrets in its status output.
  fake_gh(
      "if [ \"$1\" = --version ]; then printf 'gh version 2.23.0\\nsecond\\n'; else printf '%s\\n' "
      "'github.com' '  Token: " +
      token + "' '  Key: " + ai_key +
      "' '  other: ghp_abcdefghijklmnopqrstuvwxyz0123456789'"
      " >&2; fi");

  fs::path dir = tmp.path() / "out dir";
  fs::create_directories(dir);
  Answer a = host.invoke("dev_export_diagnostics", {{"dir", dir.string() + "/"}});
  ASSERT_TRUE(a.ok) << a.error;
  std::string path = a.value["path"];
  EXPECT_EQ(fs::path(path).parent_path(), dir);
  std::string name = fs::path(path).filename().string();
  EXPECT_EQ(name.rfind("dravelo-diagnostics-", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 5), ".json");
  EXPECT_EQ(path.find("//"), std::string::npos);

  std::string text = read_text(path);
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(text.find(ai_key), std::string::npos);
  EXPECT_EQ(text.find("ghp_abcdefghij"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  json doc = json::parse(text);
  EXPECT_EQ(name, "dravelo-diagnostics-" + std::to_string(doc["generatedAtUnixSecs"].get<uint64_t>()) + ".json");
  EXPECT_EQ(text, dump_pretty(doc));  // two-space indent, keys in ascending order
  EXPECT_EQ(doc["app"]["name"], "Dravelo Desktop");
  EXPECT_EQ(doc["app"]["os"], "linux");
  EXPECT_EQ(doc["tools"]["gh"], "gh version 2.23.0");
  EXPECT_EQ(doc["tools"]["ghInstalled"], true);
  EXPECT_EQ(doc["tools"]["git"].get<std::string>().rfind("git version ", 0), 0u);
  EXPECT_EQ(doc["auth"]["loggedIn"], true);
  EXPECT_NE(doc["auth"]["summary"].get<std::string>().find("Token: [redacted]"), std::string::npos);
  EXPECT_EQ(doc["settings"].size(), 11u);
  EXPECT_EQ(doc["settings"]["aiProvider"], "opencode");
  env.fakes.take_calls();
}

TEST_F(Diagnostics, WithoutGhAndWithBrokenSettings) {
  write_text(host.data_dir() / "settings.json", "{ not json");
  std::string old = std::getenv("PATH");
  // Git must still be found: keep only its folder on the search path.
  fs::path git_dir = tmp.path() / "gitonly";
  fs::create_directories(git_dir);
  fs::create_symlink("/usr/bin/git", git_dir / "git");
  ::setenv("PATH", git_dir.c_str(), 1);
  json doc = export_to(tmp.path());
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(doc["tools"]["gh"], nullptr);
  EXPECT_EQ(doc["tools"]["ghInstalled"], false);
  EXPECT_EQ(doc["auth"].dump(), R"({"loggedIn":false,"summary":"gh CLI unavailable"})");
  EXPECT_EQ(doc["settings"]["theme"], "system");
  EXPECT_EQ(doc["settings"]["backgroundFetchIntervalMin"], 15);
}

TEST_F(Diagnostics, SignInFailureKeepsItsText) {
  fake_gh("if [ \"$1\" = auth ]; then printf 'You are not logged into any GitHub hosts.\\n' >&2; (exit 1); fi");
  json doc = export_to(tmp.path());
  EXPECT_EQ(doc["auth"].dump(), R"({"loggedIn":false,"summary":"You are not logged into any GitHub hosts."})");
  EXPECT_EQ(doc["tools"]["gh"], nullptr);
  env.fakes.take_calls();
}

TEST_F(Diagnostics, FolderMustExist) {
  write_text(tmp.path() / "file", "x");
  EXPECT_EQ(host.invoke("dev_export_diagnostics", {{"dir", (tmp.path() / "file").string()}}).error,
            "Directory does not exist");
  EXPECT_EQ(host.invoke("dev_export_diagnostics", {{"dir", (tmp.path() / "nope").string()}}).error,
            "Directory does not exist");
  EXPECT_NE(host.invoke("dev_export_diagnostics", json::object()).error.find("`dir`"), std::string::npos);
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

}  // namespace
}  // namespace dravelo::testing
