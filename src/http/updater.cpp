// The updater's configuration, the release manifest and the update check.
#include "http/updater.hpp"

#include <cstdlib>

#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace dravelo::updater {

namespace {

// Captured during static initialisation, before any env file is loaded, so an
// env file can never point the updater elsewhere.
const std::optional<std::string> g_test_config = [] {
  const char* v = std::getenv("DRAVELO_TEST_UPDATER_CONFIG");
  // A variable that is set but empty counts as unset, so load_settings goes straight to the
  // resource folder.
  return v && *v ? std::optional<std::string>(v) : std::nullopt;
}();

std::optional<json> parse_json(std::string_view text) {
  // The parser's own error text is dropped here, because the callers give one message that covers
  // broken JSON and a document that is not an object alike.
  auto parsed = parse_json_bounded(text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

// A member that must be a string when present.
Result<std::optional<std::string>> optional_text(const json& obj, const char* key, const std::string& what) {
  auto it = obj.find(key);
  // Absent and null both give an empty optional without an error, so the caller decides whether
  // the member is required. Any other type fails: "pubkey": 5 gives the `what` text followed by:
  // "pubkey" is not a text.
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return err(what + ": \"" + key + "\" is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

bool transport_allowed(const std::string& url) {
  std::string lower = ascii_lower(trim(url));
  if (starts_with(lower, "https://")) return lower.size() > 8;
  return starts_with(lower, "http://") && is_loopback_url(url);
}

Result<Settings> parse_settings(std::string_view text) {
  const std::string what = "updater.json could not be read";
  auto doc = parse_json(text);
  if (!doc || !doc->is_object()) return err(what + ": it is not a JSON object");
  Settings s;
  DRAVELO_ASSIGN_OR_RETURN(auto endpoint, optional_text(*doc, "endpoint", what));
  DRAVELO_ASSIGN_OR_RETURN(auto pubkey, optional_text(*doc, "pubkey", what));
  DRAVELO_ASSIGN_OR_RETURN(auto install_dir, optional_text(*doc, "installDir", what));
  // A missing endpoint or key is no error at this point. It becomes an empty string, which check
  // refuses with its own message.
  s.endpoint = trim(endpoint.value_or(""));
  s.pubkey = trim(pubkey.value_or(""));
  if (install_dir && !trim(*install_dir).empty()) s.install_dir = fs::path(trim(*install_dir));
  return s;
}

Result<Settings> load_settings(const std::optional<fs::path>& resource_dir) {
  if (g_test_config) {
    auto text = read_text_file(*g_test_config);
    if (text.ok()) {
      auto s = parse_settings(*text);
      // The override counts when the file reads, parses and names a loopback endpoint. Any other
      // outcome falls through silently to the resource folder.
      if (s.ok() && is_loopback_url(s->endpoint)) return s;
    }
  }
  if (!resource_dir) return Settings{};
  for (const fs::path& candidate : {*resource_dir / kConfigFile, *resource_dir / "resources" / kConfigFile}) {
    std::error_code ec;
    // The first candidate that exists decides. If it cannot be read or parsed, that error is
    // returned and the second place is not tried.
    if (!fs::exists(candidate, ec)) continue;
    DRAVELO_ASSIGN_OR_RETURN(std::string text, read_text_file(candidate));
    return parse_settings(text);
  }
  return Settings{};
}

Result<Update> parse_manifest(std::string_view text, const std::string& current_version) {
  const std::string what = "The update manifest could not be read";
  auto doc = parse_json(text);
  if (!doc || !doc->is_object()) return err(what + ": it is not a JSON object");
  Update u;
  u.current_version = current_version;
  DRAVELO_ASSIGN_OR_RETURN(auto version, optional_text(*doc, "version", what));
  // Testing the version here is what lets check dereference its own parse of u.version without
  // another test.
  if (!version || !parse_version(*version)) return err(what + ": it names no valid version");
  u.version = trim(*version);
  // "v0.1.12" is stored as "0.1.12".
  if (!u.version.empty() && (u.version[0] == 'v' || u.version[0] == 'V')) u.version.erase(0, 1);
  DRAVELO_ASSIGN_OR_RETURN(u.notes, optional_text(*doc, "notes", what));
  DRAVELO_ASSIGN_OR_RETURN(u.date, optional_text(*doc, "pub_date", what));
  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return err(what + ": it lists no platforms");
  auto entry = platforms->find(std::string(kPlatformKey));
  if (entry == platforms->end() || !entry->is_object())
    return err("The update manifest offers no package for " + std::string(kPlatformKey));
  DRAVELO_ASSIGN_OR_RETURN(auto url, optional_text(*entry, "url", what));
  DRAVELO_ASSIGN_OR_RETURN(auto signature, optional_text(*entry, "signature", what));
  if (!url || trim(*url).empty()) return err(what + ": the package has no address");
  if (!signature || trim(*signature).empty()) return err(what + ": the package has no signature");
  u.url = trim(*url);
  // Kept exactly as given, since parse_signature reads it later in download_and_install; here it
  // is tested for being blank.
  u.signature = *signature;
  return u;
}

Result<std::optional<Update>> check(const Settings& settings, const std::string& current_version,
                                    const Limits& limits) {
  // Every configuration problem is reported before a request goes out. An empty optional from this
  // function means no update is due, while an error means the check itself failed.
  if (settings.pubkey.empty()) return err(std::string(kNoKeyText));
  if (settings.endpoint.empty()) return err(std::string(kNoEndpointText));
  auto key = parse_public_key(settings.pubkey);
  if (!key.ok()) return err("The updater's public key is not valid: " + key.error());
  if (!transport_allowed(settings.endpoint))
    return err("The release manifest must be fetched over https: " + settings.endpoint);
  auto running = parse_version(current_version);
  if (!running) return err("The running version " + current_version + " is not a valid version");

  http::Request request("GET", settings.endpoint);
  request.header("Accept", "application/json")
      .header("User-Agent", "dravelo-desktop/" + current_version)
      .limits(http::Limits{limits.head, limits.head})
      .max_body_bytes(kManifestLimit, std::string(kManifestTooLargeText));
  DRAVELO_ASSIGN_OR_RETURN(http::Response response, http::send(request));
  // This must come before success(), because 204 lies within 200 to 299 and its empty body would
  // then fail as a broken manifest.
  if (response.status() == 204) return std::optional<Update>();
  if (!response.success()) return err("The release server answered " + http::status_text(response.status()));
  DRAVELO_ASSIGN_OR_RETURN(std::string body, response.bytes());
  DRAVELO_ASSIGN_OR_RETURN(Update update, parse_manifest(body, current_version));
  // With 0.1.12 running, a manifest naming 0.1.12 compares as 0 and one naming 0.1.11 as negative;
  // both end as no update, so a downgrade is not offered.
  if (compare_versions(*parse_version(update.version), *running) <= 0) return std::optional<Update>();
  // Tested after the comparison, so a bad package address does not fail the check when there is
  // nothing newer to fetch.
  if (!transport_allowed(update.url)) return err("The update package must be downloaded over https: " + update.url);
  return std::optional<Update>(std::move(update));
}

}  // namespace dravelo::updater
