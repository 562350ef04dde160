#pragma once
// Device-flow sign-in (RFC 8628) and the stored GitHub token.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "gh_service/github_session.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::github {

// 17 characters in the form of an OAuth client id; never a real application.
inline constexpr const char* kClientIdPlaceholder = "Ov00000000000000x";
inline constexpr const char* kDeviceScope = "repo read:user notifications";
inline constexpr const char* kDeviceGrantType = "urn:ietf:params:oauth:grant-type:device_code";

// The first non-empty of GITHUB_CLIENT_ID, DRAVELO_GITHUB_CLIENT_ID and
// KORVA_GITHUB_CLIENT_ID, else the placeholder.
std::string github_client_id();

// The login of the token's user; nothing when GitHub refuses the token.
Result<std::optional<std::string>> fetch_github_login(const std::string& token);

// The text of an error GitHub reports in a device-flow answer:
// "GitHub device auth failed: <code>", then " — <description>" when one is given.
std::string device_error_text(const std::string& code, const std::optional<std::string>& description);

// Asks the web host for a device code: {deviceCode, expiresIn, interval,
// userCode, verificationUri}. Without a client id it fails with
// `client_id_missing`, the text that says where this build reads one from.
Result<json> device_start(const std::string& client_id_missing);
// Polls once: {success}, {pending}, {slowDown} or {error: device_error_text};
// on success the token is stored and held in the session.
Result<json> device_poll(GitHubSession& session, const std::string& device_code);
// Restores the stored token into the session and looks its login up:
// {username: login or null}. Never fails. A store that has not answered
// within `store_limit` counts as holding nothing.
json restore_github_sign_in(GitHubSession& session, std::chrono::milliseconds store_limit = std::chrono::seconds(60));

// How long the restore at start waits for the credential store.
inline constexpr std::chrono::seconds kStartStoreLimit{5};

// The restore run once at start: the store gets a short limit, so a missing
// or hung Secret Service cannot hold up start-up.
void restore_github_sign_in_at_start(GitHubSession& session);
// The same restore on a thread of its own, so neither the store nor the login
// lookup holds up whoever starts it; the future gets its answer. The thread
// keeps the session alive until it is done.
std::shared_future<json> restore_github_sign_in_in_background(std::shared_ptr<GitHubSession> session,
                                                              std::chrono::milliseconds store_limit);
// Forgets the stored token and both slots. Never fails.
void sign_out(GitHubSession& session);

}  // namespace dravelo::github
