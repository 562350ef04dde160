#include "commands/ai/ai_provider.hpp"

#include <algorithm>
#include <utility>
#include <vector>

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

std::string mask_key_parts(const std::string& text, const std::string& key) {
  if (key.empty() || text.empty()) return text;
  const size_t shortest = std::min(kKeyPartShown + 1, key.size());
  // The characters that can carry the key, with where each stands in the
  // text: line breaks, escaped ones ("\\n" in a quoted JSON body) and the
  // indentation after them are left out, so a key that an error wrapped
  // across lines still reads as one run.
  std::vector<size_t> at;
  at.reserve(text.size());
  bool line_start = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      line_start = true;
      continue;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
      ++i;
      line_start = true;
      continue;
    }
    if (line_start && (c == ' ' || c == '\t')) continue;
    line_start = false;
    at.push_back(i);
  }
  // run[j + 1]: how many characters before this one, in a row, match the key
  // up to its character j. A run of `shortest` or more is a part of the key.
  std::vector<size_t> run(key.size() + 1, 0), next(key.size() + 1, 0);
  std::vector<std::pair<size_t, size_t>> hidden;  // ranges of `at`, inclusive
  for (size_t k = 0; k < at.size(); ++k) {
    size_t longest = 0;
    for (size_t j = 0; j < key.size(); ++j) {
      next[j + 1] = text[at[k]] == key[j] ? run[j] + 1 : 0;
      longest = std::max(longest, next[j + 1]);
    }
    std::swap(run, next);
    if (longest < shortest) continue;
    size_t first = k + 1 - longest;
    if (!hidden.empty() && first <= hidden.back().second + 1) {
      hidden.back().first = std::min(hidden.back().first, first);
      hidden.back().second = k;
    } else {
      hidden.emplace_back(first, k);
    }
  }
  if (hidden.empty()) return text;
  std::string out;
  size_t copied = 0;
  for (const auto& [first, last] : hidden) {
    out.append(text, copied, at[first] - copied);
    out += "[redacted]";
    copied = at[last] + 1;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

CommandResult masking_key(CommandResult result, const std::string& key) {
  if (result.ok() || key.empty()) return result;
  return err(redact(mask_key_parts(result.error(), key), {key}));
}

Error reply_error(const http::Response& response, Error error) {
  if (response.body_too_large()) return err(kReplyTooLarge);
  return error;
}

}  // namespace dravelo::ai
