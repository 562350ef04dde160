#include "http/endpoints.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "support/text.hpp"

namespace dravelo {

namespace {

// The process environment as it was before any env file was loaded: static
// initialisation runs before main, so a value set by an env file later is
// never seen here.
struct StartEnvironment {
  std::optional<std::string> api, web, opencode, kilo;
  StartEnvironment() {
    auto read = [](const char* name) -> std::optional<std::string> {
      const char* v = std::getenv(name);
      if (!v || !*v) return std::nullopt;
      return std::string(v);
    };
    api = read("DRAVELO_TEST_GITHUB_API_BASE");
    web = read("DRAVELO_TEST_GITHUB_WEB_BASE");
    opencode = read("DRAVELO_TEST_OPENCODE_BASE");
    kilo = read("DRAVELO_TEST_KILO_BASE");
  }
};

const StartEnvironment& start_environment() {
  static const StartEnvironment env;
  return env;
}
// Captures the environment during static initialisation.
const StartEnvironment& g_captured = start_environment();

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

Endpoints from_start_environment() {
  Endpoints e = Endpoints::production();
  const auto& env = start_environment();
  auto take = [](const std::optional<std::string>& v, std::string& slot) {
    if (v && is_loopback_url(*v)) slot = strip_trailing_slashes(*v);
  };
  take(env.api, e.github_api_base);
  take(env.web, e.github_web_base);
  take(env.opencode, e.opencode_base);
  take(env.kilo, e.kilo_base);
  return e;
}

std::mutex g_mu;
std::optional<Endpoints> g_current;

struct UrlParts {
  std::string scheme, host, port;
};

std::optional<UrlParts> url_parts(const std::string& url) {
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      UrlParts p{scheme, host, ""};
      if (curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) p.port = port;
      out = p;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(h);
  return out;
}

}  // namespace

Endpoints Endpoints::production() {
  Endpoints e;
  e.github_api_base = "https://api.github.com";
  e.github_web_base = "https://github.com";
  e.opencode_base = "https://opencode.ai/zen/v1";
  e.kilo_base = "https://api.kilo.ai/v1";
  return e;
}

Endpoints Endpoints::current() {
  (void)g_captured;
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_current) g_current = from_start_environment();
  return *g_current;
}

void Endpoints::set_current(const Endpoints& endpoints) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_current = endpoints;
}

std::string Endpoints::github_web_host() const {
  auto p = url_parts(github_web_base);
  if (!p) return github_web_base;
  return p->port.empty() ? p->host : p->host + ":" + p->port;
}

bool is_loopback_url(const std::string& url) {
  auto p = url_parts(url);
  if (!p) return false;
  std::string scheme = ascii_lower(p->scheme);
  if (scheme != "http" && scheme != "https") return false;
  std::string host = ascii_lower(p->host);
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  auto parts = split(host, '.');
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const auto& part : parts) {
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (std::stoi(part) > 255) return false;
  }
  return true;
}

}  // namespace dravelo
