#pragma once
// A host whose AI provider bases point at a fake server on loopback, with an
// in-memory credential store and settings written by the test.
#include <gtest/gtest.h>

#include <memory>

#include "commands/app/settings.hpp"
#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_http.hpp"
#include "support/invoke.hpp"

namespace dravelo::testing {

class AiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<platform::MemoryCredentialStore>();
    platform::set_credential_store(store);
    Endpoints e = Endpoints::production();
    e.opencode_base = server.base_url() + "/zen/v1";
    e.kilo_base = server.base_url() + "/kilo/v1";
    Endpoints::set_current(e);
    host = std::make_unique<Host>();
  }
  void TearDown() override {
    host.reset();
    Endpoints::set_current(Endpoints::production());
    platform::set_credential_store(nullptr);
  }
  // Writes settings.json with the given changes over the defaults.
  void settings(const std::function<void(Settings&)>& change) {
    Settings s = default_settings();
    change(s);
    ASSERT_TRUE(save_settings(host->data_dir(), s).ok());
  }
  Answer invoke(const std::string& command, const json& args = json::object()) { return host->invoke(command, args); }

  FakeHttpServer server;
  std::shared_ptr<platform::MemoryCredentialStore> store;
  std::unique_ptr<Host> host;
};

}  // namespace dravelo::testing
