// Commit-message generation with a real repository and a fake provider: the
// exact request, the excerpt budget and the reply rules.
#include "ai_fixture.hpp"
#include "commands/ai/ai_commands.hpp"
#include "support/git_repo.hpp"

namespace dravelo::testing {
namespace {

const std::string kSystem =
    "You write git commit messages. Reply with only the commit message text (subject + optional body). "
    "Prefer concise conventional commit style. No quotes or markdown fences.";

class CommitMessage : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    ASSERT_TRUE(store->set("ai-opencode", "sk-open").ok());
    settings([](Settings&) {});
    reply("feat: add things");
  }
  void reply(const std::string& content) {
    server.on(
        "POST", "/zen/v1/chat/completions",
        FakeReply::json(
            200, json{{"choices", json::array({json{{"message", {{"role", "assistant"}, {"content", content}}}}})}}));
  }
  // The user message of the last request.
  std::string user_message() {
    auto reqs = server.requests();
    if (reqs.empty()) return "";
    return reqs.back().json_body()["messages"][1]["content"];
  }
  GitRepo repo;
};

TEST_F(CommitMessage, ExactRequestForACleanTree) {
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  Answer a = invoke("ai_generate_commit_message", {{"path", repo.str()}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, json({{"message", "feat: add things"}}));
  RecordedRequest req = server.only_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/zen/v1/chat/completions");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-open");
  EXPECT_EQ(req.header("User-Agent"), "Dravelo-Desktop");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  std::string user =
      "Repository changes:\n\nBranch: main\nStaged: 0\nUnstaged: 0\nUntracked: 0\n\n"
      "Write a commit message for these changes.";
  // Keys in ascending order, the messages' keys too.
  EXPECT_EQ(req.body, "{\"max_tokens\":400,\"messages\":[{\"content\":" + json(kSystem).dump() +
                          ",\"role\":\"system\"},{\"content\":" + json(user).dump() +
                          ",\"role\":\"user\"}],\"model\":\"deepseek-v4-flash-free\",\"temperature\":0.3}");
}

TEST_F(CommitMessage, ContextListsEveryPathAndExcerptsInOrder) {
  repo.write("both.txt", "1\n");
  repo.write("mod.txt", "1\n");
  repo.commit_all("init");
  repo.write("both.txt", "2\n");
  repo.git({"add", "both.txt"});
  repo.write("both.txt", "3\n");
  repo.write("mod.txt", "2\n");
  for (int i = 1; i <= 7; ++i) repo.write("new" + std::to_string(i) + ".txt", "n" + std::to_string(i) + "\n");
  ASSERT_TRUE(invoke("ai_generate_commit_message", {{"path", repo.str()}, {"style", ""}}).ok);
  std::string user = user_message();
  EXPECT_NE(
      user.find(
          "Branch: main\nStaged: 1\nUnstaged: 2\nUntracked: 7\n\nStaged files:\n  - both.txt\n\n"
          "Unstaged files:\n  - both.txt\n  - mod.txt\n\nUntracked files:\n  - new1.txt\n  - new2.txt\n"
          "  - new3.txt\n  - new4.txt\n  - new5.txt\n  - new6.txt\n  - new7.txt\n\nDiff excerpts:\n--- both.txt ---\n"),
      std::string::npos)
      << user;
  // Staged, then unstaged, then the first five untracked files.
  size_t staged = user.find("--- both.txt ---\ndiff --git a/both.txt b/both.txt");
  size_t unstaged = user.find("--- both.txt ---", staged + 1);
  size_t mod = user.find("--- mod.txt ---");
  size_t n5 = user.find("--- new5.txt ---");
  EXPECT_LT(staged, unstaged);
  EXPECT_LT(unstaged, mod);
  EXPECT_LT(mod, n5);
  EXPECT_NE(n5, std::string::npos);
  EXPECT_EQ(user.find("--- new6.txt ---"), std::string::npos);
  EXPECT_NE(user.find("+n5\n"), std::string::npos);
  // An empty style stands as two blanks.
  EXPECT_NE(server.requests().back().json_body()["messages"][0]["content"].get<std::string>().find("Prefer  style."),
            std::string::npos);
}

TEST_F(CommitMessage, BudgetCutsOnACharacterBoundaryAndStopsDiffing) {
  repo.write("keep.txt", "k\n");
  repo.commit_all("init");
  // A binary file takes no budget; a big patch fills it; later files are not diffed.
  std::string bin("\x00\x01\x02", 3);
  repo.write("a.bin", bin);
  repo.git({"add", "a.bin"});
  std::string big;
  while (big.size() < 12000) big += "line \xC3\xA9\xC3\xA9 text\n";
  repo.write("big.txt", big);
  repo.git({"add", "big.txt"});
  repo.write("keep.txt", "changed\n");
  ASSERT_TRUE(invoke("ai_generate_commit_message", {{"path", repo.str()}}).ok);
  std::string user = user_message();
  EXPECT_EQ(user.find("--- a.bin ---"), std::string::npos);
  EXPECT_EQ(user.find("--- keep.txt ---"), std::string::npos);
  size_t start = user.find("--- big.txt ---\n");
  ASSERT_NE(start, std::string::npos);
  size_t end = user.rfind("\n\nWrite a commit message for these changes.");
  std::string excerpt = user.substr(start + 16, end - start - 16);
  EXPECT_LE(excerpt.size(), 10000u);
  EXPECT_GE(excerpt.size(), 9999u);
  EXPECT_TRUE(json(excerpt).dump().find("\\ufffd") == std::string::npos);
  EXPECT_EQ(repo.git({"diff", "--cached", "--", "big.txt"}).substr(0, excerpt.size()), excerpt);
}

TEST(CharBoundary, CutNeverSplitsACharacter) {
  EXPECT_EQ(ai::cut_at_char_boundary("abc", 3), "abc");
  EXPECT_EQ(ai::cut_at_char_boundary("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(ai::cut_at_char_boundary("ab\xC3\xA9", 4), "ab\xC3\xA9");
  EXPECT_EQ(ai::cut_at_char_boundary("a\xE2\x9C\x93z", 3), "a");
  EXPECT_EQ(ai::cut_at_char_boundary("a\xE2\x9C\x93z", 4), "a\xE2\x9C\x93");
}

TEST_F(CommitMessage, RepliesAndErrors) {
  repo.write("a.txt", "a\n");
  json args = {{"path", repo.str()}};
  reply("\n\n  fix: trim me  \n");
  EXPECT_EQ(invoke("ai_generate_commit_message", args).value, json({{"message", "fix: trim me"}}));

  server.on("POST", "/zen/v1/chat/completions", FakeReply::json(200, json::parse(R"({"choices":[]})")));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, "AI returned an empty commit message");
  server.on(
      "POST", "/zen/v1/chat/completions",
      FakeReply::json(200, json::parse(R"({"choices":[{"message":{"content":null}},{"message":{"content":"x"}}]})")));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, "AI returned an empty commit message");
  server.on("POST", "/zen/v1/chat/completions", FakeReply::json(200, json::parse(R"({"choices":[{"message":{}}]})")));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, "AI returned an empty commit message");
  server.on("POST", "/zen/v1/chat/completions",
            FakeReply::json(200, json::parse(R"({"choices":[{"message":{"content":5}}]})")));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, "error decoding response body");
  server.on("POST", "/zen/v1/chat/completions", FakeReply::json(200, json::parse(R"({"choices":[{}]})")));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, "error decoding response body");
  server.on("POST", "/zen/v1/chat/completions", FakeReply::text(401, "bad key"));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, "AI API error 401 Unauthorized: bad key");

  EXPECT_EQ(invoke("ai_generate_commit_message", {{"path", "x/../y"}}).error, "Path must not contain .. segments");
  store->fail_with(std::nullopt);
  ASSERT_TRUE(store->remove("ai-opencode").ok());
  // The key is checked before the path.
  EXPECT_EQ(invoke("ai_generate_commit_message", {{"path", "x/../y"}}).error,
            "No API key saved for provider 'opencode'. Add one in Settings.");
}

TEST_F(CommitMessage, KeyQuotedByTheProviderIsMasked) {
  const std::string key = "sk-live-0123456789abcdefXYZ";
  ASSERT_TRUE(store->set("ai-opencode", key).ok());
  repo.write("a.txt", "a\n");
  json args = {{"path", repo.str()}};
  struct Case {
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {FakeReply::text(401, "invalid api key Bearer " + key + " (Bearer " + key + ")"),
       "AI API error 401 Unauthorized: invalid api key Bearer [redacted] (Bearer [redacted])"},
      {FakeReply::json(500, json{{"error", {{"message", "upstream refused " + key}, {"key", key}}}}),
       R"(AI API error 500 Internal Server Error: {"error":{"key":"[redacted]","message":"upstream refused [redacted]"}})"},
      // A part of eight characters or more is masked too; a shorter one, or
      // another text, stays.
      {FakeReply::text(403, "key sk-live-0123 is not " + key + "X"),
       "AI API error 403 Forbidden: key [redacted] is not [redacted]X"},
      {FakeReply::text(401, "key " + key.substr(0, 12) + "..." + key.substr(key.size() - 12) + " (sk-live) rejected"),
       "AI API error 401 Unauthorized: key [redacted]...[redacted] (sk-live) rejected"},
      {FakeReply::text(401, "parts " + key.substr(0, 7) + " and " + key.substr(12, 7) + " tell nothing"),
       "AI API error 401 Unauthorized: parts sk-live and 456789a tell nothing"},
      // Wrapped across lines, as a provider's error box or a JSON body shows it.
      {FakeReply::text(401, "invalid key:\n  " + key.substr(0, 10) + "\n  " + key.substr(10) + "\nend"),
       "AI API error 401 Unauthorized: invalid key:\n  [redacted]\nend"},
      {FakeReply::json(401, json{{"error", "invalid key:\n" + key.substr(0, 14) + "\n" + key.substr(14)}}),
       R"(AI API error 401 Unauthorized: {"error":"invalid key:\n[redacted]"})"},
  };
  for (const auto& c : cases) {
    server.on("POST", "/zen/v1/chat/completions", c.reply);
    Answer a = invoke("ai_generate_commit_message", args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.error);
  }
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + key);
}

TEST_F(CommitMessage, KiloModelAndBase) {
  ASSERT_TRUE(store->set("ai-kilo", "sk-kilo").ok());
  repo.write("a.txt", "a\n");
  server.on("POST", "/gw/v1/chat/completions",
            FakeReply::json(200, json::parse(R"({"choices":[{"message":{"content":"chore: kilo"}}]})")));
  settings([&](Settings& s) {
    s.ai_provider = "kilo";
    s.ai_model = " \t";
    s.kilo_base_url = server.base_url() + "/gw/v1//";
  });
  EXPECT_EQ(invoke("ai_generate_commit_message", {{"path", repo.str()}}).value, json({{"message", "chore: kilo"}}));
  RecordedRequest req = server.requests().back();
  EXPECT_EQ(req.target, "/gw/v1/chat/completions");
  EXPECT_EQ(req.json_body()["model"], "kilo-auto");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-kilo");

  settings([&](Settings& s) {
    s.ai_provider = "kilo";
    s.ai_model = " my-model ";
    s.kilo_base_url = "";
  });
  server.on("POST", "/kilo/v1/chat/completions",
            FakeReply::json(200, json::parse(R"({"choices":[{"message":{"content":"ok"}}]})")));
  ASSERT_TRUE(invoke("ai_generate_commit_message", {{"path", repo.str()}}).ok);
  EXPECT_EQ(server.requests().back().target, "/kilo/v1/chat/completions");
  EXPECT_EQ(server.requests().back().json_body()["model"], " my-model ");
}

}  // namespace
}  // namespace dravelo::testing
