// Provider keys, model lists and the connection test against a fake provider.
#include "ai_fixture.hpp"
#include "commands/ai/ai_commands.hpp"

namespace dravelo::testing {
namespace {

TEST_F(AiTest, ProviderNamesAreExact) {
  for (const char* bad : {"Kilo", " kilo", "openai", ""}) {
    EXPECT_EQ(invoke("ai_has_api_key", {{"provider", bad}}).error, std::string("Unknown AI provider: ") + bad);
    EXPECT_EQ(invoke("ai_set_api_key", {{"provider", bad}, {"key", "k"}}).error,
              std::string("Unknown AI provider: ") + bad);
  }
  EXPECT_FALSE(store->peek("ai-kilo"));
  EXPECT_FALSE(store->peek("ai-opencode"));
  settings([](Settings& s) { s.ai_provider = "OpenCode"; });
  EXPECT_EQ(invoke("ai_list_models").error, "Unknown AI provider: OpenCode");
  EXPECT_EQ(invoke("ai_test_connection").error, "Unknown AI provider: OpenCode");
  EXPECT_EQ(invoke("ai_generate_commit_message", {{"path", "a/../b"}}).error, "Unknown AI provider: OpenCode");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AiTest, KeysAreTrimmedStoredAndRemovedByABlankKey) {
  EXPECT_EQ(invoke("ai_has_api_key", {{"provider", "kilo"}}).value, json({{"hasKey", false}}));
  ASSERT_TRUE(invoke("ai_set_api_key", {{"provider", "kilo"}, {"key", "  sk-kilo \n"}}).ok);
  EXPECT_EQ(store->peek("ai-kilo"), "sk-kilo");
  EXPECT_EQ(invoke("ai_has_api_key", {{"provider", "kilo"}}).value, json({{"hasKey", true}}));
  EXPECT_EQ(invoke("ai_has_api_key", {{"provider", "opencode"}}).value, json({{"hasKey", false}}));
  ASSERT_TRUE(invoke("ai_set_api_key", {{"provider", "kilo"}, {"key", "   "}}).ok);
  EXPECT_FALSE(store->peek("ai-kilo"));
  // Blank again with nothing stored: still fine.
  EXPECT_TRUE(invoke("ai_set_api_key", {{"provider", "kilo"}, {"key", ""}}).value.is_null());

  store->fail_with("locked");
  EXPECT_EQ(invoke("ai_set_api_key", {{"provider", "opencode"}, {"key", "x"}}).error,
            "Platform secure storage failure: locked");
  EXPECT_EQ(invoke("ai_has_api_key", {{"provider", "opencode"}}).value, json({{"hasKey", false}}));
  settings([](Settings&) {});
  EXPECT_EQ(invoke("ai_test_connection").error, "Platform secure storage failure: locked");
  store->fail_with(std::nullopt);
  EXPECT_EQ(invoke("ai_test_connection").error, "No API key saved for provider 'opencode'. Add one in Settings.");
}

TEST_F(AiTest, KiloModelListNeedsNoRequest) {
  struct Case {
    std::string model;
    json expected;
  } cases[] = {
      {"", json::array({"kilo-auto"})},
      {"kilo-auto", json::array({"kilo-auto"})},
      {"anthropic/x", json::array({"kilo-auto", "anthropic/x"})},
      {"  ", json::array({"kilo-auto", "  "})},
  };
  for (const auto& c : cases) {
    settings([&](Settings& s) {
      s.ai_provider = "kilo";
      s.ai_model = c.model;
    });
    Answer a = invoke("ai_list_models");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, json({{"models", c.expected}, {"provider", "kilo"}})) << c.model;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(FreeModels, FilterAndDefault) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ai::free_models_with_default({"a-free", "b", "free-c"}), (V{"deepseek-v4-flash-free", "a-free", "free-c"}));
  EXPECT_EQ(ai::free_models_with_default({"x", "deepseek-v4-flash-free", "y-free"}),
            (V{"deepseek-v4-flash-free", "y-free"}));
  EXPECT_EQ(ai::free_models_with_default({"a-free", "deepseek-v4-flash-free"}),
            (V{"a-free", "deepseek-v4-flash-free"}));
  EXPECT_EQ(ai::free_models_with_default({"x", "y"}), (V{"deepseek-v4-flash-free"}));
  EXPECT_EQ(ai::free_models_with_default({"FREE", "a-free", "a-free"}),
            (V{"deepseek-v4-flash-free", "a-free", "a-free"}));
}

TEST_F(AiTest, OpencodeModelList) {
  settings([](Settings&) {});
  server.on("GET", "/zen/v1/models",
            FakeReply::json(
                200, json::parse(R"({"object":"list","data":[{"id":"a-free","x":1},{"id":"gpt"},{"id":"z-free"}]})")));
  Answer a = invoke("ai_list_models");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, json::parse(R"({"models":["deepseek-v4-flash-free","a-free","z-free"],"provider":"opencode"})"));
  // No key stored: the request goes without Authorization.
  RecordedRequest req = server.only_request();
  EXPECT_FALSE(req.has_header("Authorization"));
  EXPECT_EQ(req.header("User-Agent"), "Dravelo-Desktop");

  ASSERT_TRUE(store->set("ai-opencode", "sk-open").ok());
  server.clear_requests();
  invoke("ai_list_models");
  EXPECT_EQ(server.only_request().header("Authorization"), "Bearer sk-open");

  server.on("GET", "/zen/v1/models", FakeReply::text(503, "down"));
  EXPECT_EQ(invoke("ai_list_models").value,
            json::parse(R"({"models":["deepseek-v4-flash-free"],"provider":"opencode"})"));
  server.on("GET", "/zen/v1/models", FakeReply::json(200, json::parse(R"({"data":[{"id":"a"},{"name":"b"}]})")));
  EXPECT_EQ(invoke("ai_list_models").error, "error decoding response body");
  server.on("GET", "/zen/v1/models", FakeReply::text(200, R"({"data":[{"id":"a","id":"b"}]})", "application/json"));
  EXPECT_EQ(invoke("ai_list_models").error, "error decoding response body");
}

TEST_F(AiTest, ConnectionTest) {
  ASSERT_TRUE(store->set("ai-kilo", "sk-kilo").ok());
  settings([&](Settings& s) {
    s.ai_provider = "kilo";
    s.kilo_base_url = server.base_url() + "/gw/v1//";
  });
  server.on("GET", "/gw/v1/models", FakeReply::text(200, "not json"));
  Answer a = invoke("ai_test_connection");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, json::parse(R"({"ok":true,"provider":"kilo"})"));
  RecordedRequest req = server.only_request();
  EXPECT_EQ(req.target, "/gw/v1/models");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-kilo");

  server.on("GET", "/gw/v1/models", FakeReply::text(404, "nope"));
  EXPECT_EQ(invoke("ai_test_connection").error, "Connection failed: HTTP 404 Not Found");
  server.on("GET", "/gw/v1/models", FakeReply::text(599, "odd"));
  EXPECT_EQ(invoke("ai_test_connection").error, "Connection failed: HTTP 599 <unknown status code>");

  // A blank setting uses the built-in gateway, as generation does.
  settings([](Settings& s) {
    s.ai_provider = "kilo";
    s.kilo_base_url = " ";
  });
  server.on("GET", "/kilo/v1/models", FakeReply::text(200, ""));
  EXPECT_TRUE(invoke("ai_test_connection").ok);

  // The key is never sent in the clear to another computer.
  settings([](Settings& s) {
    s.ai_provider = "kilo";
    s.kilo_base_url = "http://gateway.example.com/v1";
  });
  server.clear_requests();
  EXPECT_EQ(invoke("ai_test_connection").error, "kiloBaseUrl must be an https URL (plain http only for this computer)");
  EXPECT_EQ(server.request_count(), 0u);

  std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/v1";
  settings([&](Settings& s) {
    s.ai_provider = "kilo";
    s.kilo_base_url = closed;
  });
  EXPECT_EQ(invoke("ai_test_connection").error, "error sending request for url (" + closed + "/models)");
}

TEST_F(AiTest, KeyWithControlCharactersIsNotSent) {
  ASSERT_TRUE(store->set("ai-opencode", "sk\r\nX-Injected: yes").ok());
  settings([](Settings&) {});
  EXPECT_EQ(invoke("ai_test_connection").error, "builder error");
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace dravelo::testing
