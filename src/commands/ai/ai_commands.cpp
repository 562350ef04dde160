/*
 * Stores and checks provider keys, lists models and tests the connection. Each command passes its
 * provider name, taken from the arguments or the saved settings, through normalize_ai_provider,
 * and an unknown name ends it with an error. Results of requests that carried a key go through
 * masking_key, which hides the key in error text and leaves successes unchanged.
 */
#include "commands/ai/ai_commands.hpp"

#include <algorithm>

#include "commands/ai/ai_provider.hpp"
#include "http/endpoints.hpp"
#include "platform/credential_store.hpp"
#include "support/text.hpp"

namespace dravelo::ai {

namespace {

std::vector<std::string> read_model_ids(const strict::Value& v) {
  strict::ObjectReader r(v);
  return r.list("data", [](const strict::Value& item) {
    strict::ObjectReader ir(item);
    return ir.text("id");
  });
}

}  // namespace

// The match is case-sensitive. With ids "a-free" and "b", "b" is dropped and the default goes in
// front of "a-free"; a default already kept stays where it is. An empty input gives the default
// alone.
std::vector<std::string> free_models_with_default(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const auto& id : ids)
    if (id.find("free") != std::string::npos) kept.push_back(id);
  if (std::find(kept.begin(), kept.end(), kDefaultOpencodeModel) == kept.end())
    kept.insert(kept.begin(), kDefaultOpencodeModel);
  return kept;
}

CommandResult ai_set_api_key(Call& c) {
  std::string provider_arg = c.args.text("provider");
  // Decoding both arguments before the provider check lets the argument probe see this key even
  // when the provider is refused.
  std::string key = c.args.text("key");
  DRAVELO_ASSIGN_OR_RETURN(std::string provider, normalize_ai_provider(provider_arg));
  auto store = platform::credential_store();
  if (!store) return err(std::string(platform::kSecureStorageFailure) + "no credential store");
  std::string trimmed = trim(key);
  if (trimmed.empty()) {
    // A blank key removes the stored one; nothing stored is no failure.
    (void)store->remove(credential_user(provider));
    return JsonText();
  }
  DRAVELO_TRY(store->set(credential_user(provider), trimmed));
  return JsonText();
}

CommandResult ai_has_api_key(Call& c) {
  std::string provider_arg = c.args.text("provider");
  DRAVELO_ASSIGN_OR_RETURN(std::string provider, normalize_ai_provider(provider_arg));
  // Only success is looked at, so a credential store that is absent or cannot be read also answers
  // false.
  bool has = load_ai_api_key(provider).ok();
  return JsonText(json{{"hasKey", has}});
}

namespace {

CommandResult list_opencode_models(const std::string* key) {
  http::Request request = ai_request("GET", Endpoints::current().opencode_base + "/models", key);
  DRAVELO_ASSIGN_OR_RETURN(http::Response response, http::send(request));
  // An HTTP error status still gives the page a usable list, the default model. A request that
  // could not be sent has already returned its error above.
  if (!response.success())
    return JsonText(json{{"models", json::array({kDefaultOpencodeModel})}, {"provider", "opencode"}});
  auto ids = response.decode(read_model_ids);
  // A body over the size limit set by ai_request is reported as too large instead of as a decoding
  // error.
  if (!ids) return reply_error(response, std::move(ids).take_error());
  return JsonText(json{{"models", free_models_with_default(*ids)}, {"provider", "opencode"}});
}

CommandResult test_connection(const std::string& base, const std::string& key, const std::string& provider) {
  DRAVELO_ASSIGN_OR_RETURN(http::Response response, http::send(ai_request("GET", base + "/models", &key)));
  if (!response.success()) return err("Connection failed: HTTP " + http::status_text(response.status()));
  return JsonText(json{{"ok", true}, {"provider", provider}});
}

}  // namespace

CommandResult ai_list_models(Call& c) {
  AppState& state = c.state();
  Settings settings = load_settings(state.app_data_dir);
  DRAVELO_ASSIGN_OR_RETURN(std::string provider, normalize_ai_provider(settings.ai_provider));
  // The kilo list comes from the settings without a request or a key: the default first, then the
  // saved model if it is set and differs.
  if (provider == "kilo") {
    json models = json::array({kDefaultKiloModel});
    if (!settings.ai_model.empty() && settings.ai_model != kDefaultKiloModel) models.push_back(settings.ai_model);
    return JsonText(json{{"models", models}, {"provider", "kilo"}});
  }
  auto key = load_ai_api_key(provider);
  // A null key makes ai_request leave out the Authorization header, so models can be listed before
  // a key is saved.
  if (!key.ok()) return list_opencode_models(nullptr);
  return masking_key(list_opencode_models(&key.value()), key.value());
}

CommandResult ai_test_connection(Call& c) {
  AppState& state = c.state();
  Settings settings = load_settings(state.app_data_dir);
  DRAVELO_ASSIGN_OR_RETURN(std::string provider, normalize_ai_provider(settings.ai_provider));
  DRAVELO_ASSIGN_OR_RETURN(std::string key, load_ai_api_key(provider));
  // The address is settled before anything is sent, so a base URL that provider_base_url refuses
  // ends the command with the key unsent.
  DRAVELO_ASSIGN_OR_RETURN(std::string base, provider_base_url(provider, settings));
  return masking_key(test_connection(base, key, provider), key);
}

}  // namespace dravelo::ai
