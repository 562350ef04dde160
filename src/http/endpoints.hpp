#pragma once
// The base URLs of the outside services, injected into the GitHub and AI
// services so tests can point them at fakes on loopback.
#include <optional>
#include <string>

namespace dravelo {

struct Endpoints {
  std::string github_api_base;  // "https://api.github.com" (no trailing "/")
  std::string github_web_base;  // "https://github.com" (device flow, web links)
  std::string opencode_base;    // opencode chat-completions base ("/zen/v1")
  std::string kilo_base;        // built-in kilo gateway base ("/v1")

  // The built-in bases of the public services.
  static Endpoints production();

  // The bases in use. The built-in ones, except that each may be replaced
  // from the process environment as it was when the program started (never
  // from env files): DRAVELO_TEST_GITHUB_API_BASE, DRAVELO_TEST_GITHUB_WEB_BASE,
  // DRAVELO_TEST_OPENCODE_BASE, DRAVELO_TEST_KILO_BASE. An override is taken
  // only when it is an http or https URL on a loopback host (127.0.0.0/8,
  // localhost, [::1]); any other value is ignored.
  static Endpoints current();
  // Replaces the bases in use for the whole process (tests).
  static void set_current(const Endpoints& endpoints);

  // The host (and port) of the web base: "github.com".
  std::string github_web_host() const;
};

// True for an http(s) URL whose host is loopback.
bool is_loopback_url(const std::string& url);

}  // namespace dravelo
