/*
 * Gives each GitHub test a fresh host and its own fake server. SetUp installs the process-wide
 * credential store and endpoints before it builds the host, and TearDown destroys the host before
 * it puts the defaults back. Tests then register replies on the server, fill the session with
 * sign_in and send commands through invoke.
 */
#pragma once
// A host whose GitHub endpoints point at a fake server on loopback, with an
// in-memory credential store.
#include <gtest/gtest.h>

#include <memory>

#include "gh_service/github_session.hpp"
#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_http.hpp"
#include "support/invoke.hpp"

namespace dravelo::testing {

class GithubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<platform::MemoryCredentialStore>();
    platform::set_credential_store(store);
    Endpoints e = Endpoints::production();
    // API and web addresses share one server, so links built for the browser also start with its
    // base URL in expected answers.
    e.github_api_base = server.base_url();
    e.github_web_base = server.base_url();
    Endpoints::set_current(e);
    host = std::make_unique<Host>();
  }
  void TearDown() override {
    host.reset();
    Endpoints::set_current(Endpoints::production());
    // SetUp sets no limits; this undoes any that a test changed, so they do not leak into the next
    // one.
    http::set_default_limits(http::Limits{});
    platform::set_credential_store(nullptr);
  }

  void sign_in(const std::string& token = "tok-123", const std::string& login = "octo") {
    host->state().github.token.set(token);
    host->state().github.login.set(login);
  }
  Answer invoke(const std::string& command, const json& args = json::object()) { return host->invoke(command, args); }

  // Declared before the host, so it is destroyed after it.
  FakeHttpServer server;
  std::shared_ptr<platform::MemoryCredentialStore> store;
  std::unique_ptr<Host> host;
};

}  // namespace dravelo::testing
