#pragma once
// What every AI command shares: the provider names, the keys in the
// credential store, the base URLs and the request frame.
#include <string>
#include <string_view>

#include "commands/app/settings.hpp"
#include "http/http_client.hpp"
#include "lib/router.hpp"
#include "support/result.hpp"

namespace dravelo::ai {

inline constexpr const char* kDefaultOpencodeModel = "deepseek-v4-flash-free";
inline constexpr const char* kDefaultKiloModel = "kilo-auto";
inline constexpr const char* kUserAgent = "Dravelo-Desktop";

// "opencode" or "kilo", exactly; else "Unknown AI provider: <text>".
Result<std::string> normalize_ai_provider(std::string_view provider);

// The credential-store user of a provider: "ai-kilo" or "ai-opencode".
const char* credential_user(std::string_view provider);

// The stored key: a store that cannot be used answers its own error text; no
// stored key answers "No API key saved for provider '<p>'. Add one in Settings."
Result<std::string> load_ai_api_key(const std::string& provider);

// The base URL for a provider's requests (no trailing "/"): opencode's
// built-in base; for kilo the setting without trailing "/", or the built-in
// kilo base when the setting is blank. A key is sent only over https, or
// over plain http to this computer.
Result<std::string> provider_base_url(const std::string& provider, const Settings& settings);

// The largest reply read from a provider: far above any model list or
// commit message, small enough that a runaway answer cannot exhaust memory.
inline constexpr size_t kReplyLimit = size_t{8} << 20;
inline constexpr const char* kReplyTooLarge = "AI reply too large (over 8 MiB)";

// A request with the frame's headers: User-Agent, and Authorization when a
// key is given; its reply is bounded by kReplyLimit.
http::Request ai_request(std::string method, std::string url, const std::string* key);

// The longest part of a key that may stand in an error text: any longer run
// of the key's characters is enough to identify it.
inline constexpr size_t kKeyPartShown = 7;

// `text` with every run of more than kKeyPartShown characters of `key` (the
// whole key, or any part of it) replaced by "[redacted]", also where line
// breaks, escaped or not, cut the run.
std::string mask_key_parts(const std::string& text, const std::string& key);

// The command's outcome with every copy of the key it sent, whole or in
// part, replaced by "[redacted]" in its error text: a provider may quote the
// request's Authorization header in its answer ("invalid api key Bearer
// sk-..."), wrap it across lines or show its first and last characters.
CommandResult masking_key(CommandResult result, const std::string& key);

// The error of reading a reply: kReplyTooLarge for a reply past the bound,
// else the reader's own text.
Error reply_error(const http::Response& response, Error error);

}  // namespace dravelo::ai
