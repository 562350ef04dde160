#include "commands/ai/ai_provider.hpp"

#include "commands/git/redaction.hpp"
#include "http/endpoints.hpp"
#include "platform/credential_store.hpp"
#include "support/text.hpp"

namespace dravelo::ai {

Result<std::string> normalize_ai_provider(std::string_view provider) {
  if (provider == "opencode" || provider == "kilo") return std::string(provider);
  return err("Unknown AI provider: " + std::string(provider));
}

const char* credential_user(std::string_view provider) {
  return provider == "kilo" ? platform::kKiloCredentialUser : platform::kOpencodeCredentialUser;
}

Result<std::string> load_ai_api_key(const std::string& provider) {
  auto store = platform::credential_store();
  if (!store) return err(std::string(platform::kSecureStorageFailure) + "no credential store");
  DRAVELO_ASSIGN_OR_RETURN(std::optional<std::string> key, store->get(credential_user(provider)));
  if (!key) return err("No API key saved for provider '" + provider + "'. Add one in Settings.");
  return *key;
}

Result<std::string> provider_base_url(const std::string& provider, const Settings& settings) {
  Endpoints endpoints = Endpoints::current();
  if (provider != "kilo") return endpoints.opencode_base;
  std::string base = settings.kilo_base_url;
  if (trim(base).empty()) return endpoints.kilo_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The key travels in a header: never in the clear to another computer.
  if (!starts_with(ascii_lower(base), "https://") && !is_loopback_url(base))
    return err("kiloBaseUrl must be an https URL (plain http only for this computer)");
  return base;
}

http::Request ai_request(std::string method, std::string url, const std::string* key) {
  http::Request request(std::move(method), std::move(url));
  request.header("User-Agent", kUserAgent);
  if (key) request.header("Authorization", "Bearer " + *key);
  request.max_body_bytes(kReplyLimit);
  return request;
}

CommandResult masking_key(CommandResult result, const std::string& key) {
  if (result.ok() || key.empty()) return result;
  return err(redact(result.error(), {key}));
}

Error reply_error(const http::Response& response, Error error) {
  if (response.body_too_large()) return err(kReplyTooLarge);
  return error;
}

}  // namespace dravelo::ai
