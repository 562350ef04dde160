// AI provider keys in the real Secret Service (the test session's unlocked
// keyring), under a service name of the test's own.
#include <gtest/gtest.h>

#include "commands/app/settings.hpp"
#include "http/endpoints.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_http.hpp"
#include "support/invoke.hpp"
#include "support/text.hpp"

namespace dravelo::testing {
namespace {

TEST(AiKeyring, KeySetTestedAndDeleted) {
  auto keyring = platform::secret_service_store("dravelo-desktop-test-" + uuid_v4());
  platform::set_credential_store(keyring);
  FakeHttpServer server;
  Endpoints e = Endpoints::production();
  e.opencode_base = server.base_url() + "/zen/v1";
  Endpoints::set_current(e);
  server.on("GET", "/zen/v1/models", FakeReply::json(200, json::parse(R"({"data":[{"id":"x-free"}]})")));
  Host host;
  ASSERT_TRUE(save_settings(host.data_dir(), default_settings()).ok());

  EXPECT_EQ(host.invoke("ai_has_api_key", {{"provider", "opencode"}}).value, json({{"hasKey", false}}));
  Answer set = host.invoke("ai_set_api_key", {{"provider", "opencode"}, {"key", "  sk-real-keyring  "}});
  ASSERT_TRUE(set.ok) << set.error;
  auto stored = keyring->get("ai-opencode");
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, std::optional<std::string>("sk-real-keyring"));
  EXPECT_EQ(host.invoke("ai_has_api_key", {{"provider", "opencode"}}).value, json({{"hasKey", true}}));
  EXPECT_EQ(host.invoke("ai_has_api_key", {{"provider", "kilo"}}).value, json({{"hasKey", false}}));

  Answer test = host.invoke("ai_test_connection");
  ASSERT_TRUE(test.ok) << test.error;
  EXPECT_EQ(server.only_request().header("Authorization"), "Bearer sk-real-keyring");
  // The key is in no file of the data folder.
  for (const auto& f : fs::recursive_directory_iterator(host.data_dir())) {
    if (f.is_regular_file()) {
      EXPECT_EQ(read_text(f.path()).find("sk-real-keyring"), std::string::npos) << f.path();
    }
  }

  ASSERT_TRUE(host.invoke("ai_set_api_key", {{"provider", "opencode"}, {"key", " "}}).ok);
  EXPECT_EQ(host.invoke("ai_has_api_key", {{"provider", "opencode"}}).value, json({{"hasKey", false}}));
  EXPECT_EQ(*keyring->get("ai-opencode"), std::nullopt);

  Endpoints::set_current(Endpoints::production());
  platform::set_credential_store(nullptr);
}

}  // namespace
}  // namespace dravelo::testing
