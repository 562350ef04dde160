/*
 * Signs a user in through the OAuth device flow and brings a saved sign-in back later.
 * device_start obtains the codes, then the caller repeats device_poll with the device code until
 * it reports success or an error. A granted token goes to the credential store, then into the
 * session, and is then used to look up the login. The restore functions fill the same two session
 * slots from the store, and sign_out empties them.
 */
#include "gh_service/github_auth.hpp"

#include <cstdlib>
#include <future>
#include <thread>

#include "gh_service/github_api.hpp"
#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "platform/credential_store.hpp"
#include "support/strict_json.hpp"
#include "support/text.hpp"

namespace dravelo::github {

namespace {

// The codes and timings are required and the error members optional, so an answer holding only an
// error fails to decode here and device_start reads it again as a DeviceError.
struct DeviceStartResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  uint64_t expires_in = 0;
  uint64_t interval = 0;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

DeviceStartResponse read_device_start(const strict::Value& v) {
  strict::ObjectReader r(v);
  DeviceStartResponse d;
  d.device_code = r.text("device_code");
  d.user_code = r.text("user_code");
  d.verification_uri = r.text("verification_uri");
  d.expires_in = r.u64("expires_in");
  d.interval = r.u64("interval");
  d.error = r.opt_text("error");
  d.error_description = r.opt_text("error_description");
  return d;
}

// Each member is optional because a poll made before the user approves is answered with an error
// and no token.
struct DevicePollResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

DevicePollResponse read_device_poll(const strict::Value& v) {
  strict::ObjectReader r(v);
  return {r.opt_text("access_token"), r.opt_text("error"), r.opt_text("error_description")};
}

// Any answer that names an error: an error answer of the device flow carries
// none of the members of a successful one, whatever its status.
struct DeviceError {
  std::string error;
  std::optional<std::string> error_description;
};

DeviceError read_device_error(const strict::Value& v) {
  strict::ObjectReader r(v);
  return {r.text("error"), r.opt_text("error_description")};
}

std::string read_user_login(const strict::Value& v) { return strict::ObjectReader(v).text("login"); }

// The stored token, read on a helper thread so the wait is bounded whatever
// the store does; a failure, a missing entry or no answer in time give nothing.
std::optional<std::string> read_stored_token(std::chrono::milliseconds limit) {
  auto store = platform::credential_store();
  // Shared with the thread, which may outlive this call: after a timeout its late set_value still
  // has a live promise to write to.
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = promise->get_future();
  // Detached rather than run through std::async, whose future would block in its destructor until
  // the store answered and so defeat the limit.
  std::thread([store, promise] {
    auto stored = store->get(platform::kGithubCredentialUser);
    promise->set_value(stored.ok() ? *stored : std::nullopt);
  }).detach();
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace

std::string github_client_id() {
  for (const char* name : {"GITHUB_CLIENT_ID", "DRAVELO_GITHUB_CLIENT_ID", "KORVA_GITHUB_CLIENT_ID"}) {
    const char* v = std::getenv(name);
    // An unset, empty or non-UTF-8 variable is passed over and the next name is tried.
    if (v && *v && is_valid_utf8(v)) return v;
  }
  return kClientIdPlaceholder;
}

Result<std::optional<std::string>> fetch_github_login(const std::string& token) {
  http::Request request("GET", api_url("/user"));
  request.header("Authorization", "Bearer " + token);
  request.header("User-Agent", kUserAgent);
  bound_github_answer(request);
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  // A refusal is a successful result without a login, which callers can tell from a send or decode
  // failure.
  if (!response->success()) return std::optional<std::string>();
  auto login = response->decode(read_user_login);
  if (!login.ok()) return std::move(login).take_error();
  return std::optional<std::string>(std::move(*login));
}

std::string device_error_text(const std::string& code, const std::optional<std::string>& description) {
  // Code "access_denied" with description "Denied by user" ends the text in "access_denied —
  // Denied by user"; an empty description counts as none.
  if (description && !description->empty()) return "GitHub device auth failed: " + code + " \u2014 " + *description;
  return "GitHub device auth failed: " + code;
}

Result<json> device_start(const std::string& client_id_missing) {
  std::string client_id = github_client_id();
  // With no usable variable set, github_client_id gives the placeholder, so this fails before a
  // request is sent.
  if (client_id.empty() || client_id == kClientIdPlaceholder) return err(client_id_missing);

  http::Request request("POST", Endpoints::current().github_web_base + "/login/device/code");
  request.header("Accept", "application/json");
  request.form_body({{"client_id", client_id}, {"scope", kDeviceScope}});
  bound_github_answer(request);
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  int status = response->status();
  auto body = response->text();
  if (!body.ok()) return std::move(body).take_error();

  auto decoded = strict::decode(*body, read_device_start);
  if (!decoded.ok()) {
    auto reported = strict::decode(*body, read_device_error);
    if (reported.ok()) return err(device_error_text(reported->error, reported->error_description));
    return err("Invalid response from GitHub device code endpoint (" + http::status_text(status) + "): " + *body);
  }
  const DeviceStartResponse& d = *decoded;
  if (d.error) return err(device_error_text(*d.error, d.error_description));
  // Checked last so that an error GitHub names wins over the bare status: a 400 with {"error":"x"}
  // has already returned its device_error_text above.
  if (status < 200 || status > 299) return err("GitHub device auth HTTP " + http::status_text(status));

  json out = json::object();
  out["deviceCode"] = d.device_code;
  out["expiresIn"] = d.expires_in;
  out["interval"] = d.interval;
  out["userCode"] = d.user_code;
  out["verificationUri"] = d.verification_uri;
  return out;
}

Result<json> device_poll(GitHubSession& session, const std::string& device_code) {
  http::Request request("POST", Endpoints::current().github_web_base + "/login/oauth/access_token");
  request.header("Accept", "application/json");
  request.form_body(
      {{"client_id", github_client_id()}, {"device_code", device_code}, {"grant_type", kDeviceGrantType}});
  bound_github_answer(request);
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  // Decoded without a status check, so the error code is read whatever status came with it.
  auto poll = response->decode(read_device_poll);
  if (!poll.ok()) return std::move(poll).take_error();

  if (poll->error) {
    if (*poll->error == "slow_down") return json{{"slowDown", true}};
    if (*poll->error == "authorization_pending") return json{{"pending", true}};
    // Other codes, such as "expired_token", end the flow but still come back as a value; a failed
    // Result is kept for send, decode, store and login lookup failures.
    return json{{"error", device_error_text(*poll->error, poll->error_description)}};
  }
  if (!poll->access_token) return json{{"pending", true}};

  const std::string& token = *poll->access_token;
  // Stored first: if the store refuses the token, the poll fails with the session untouched.
  DRAVELO_TRY(platform::credential_store()->set(platform::kGithubCredentialUser, token));
  session.token.set(token);
  auto login = fetch_github_login(token);
  if (!login.ok()) return std::move(login).take_error();
  if (*login) session.login.set(*login);
  return json{{"success", true}};
}

json restore_github_sign_in(GitHubSession& session, std::chrono::milliseconds store_limit) {
  auto stored = read_stored_token(store_limit);
  if (!stored) return json{{"username", nullptr}};
  const std::string token = *stored;
  session.token.set(token);
  auto login = fetch_github_login(token);
  std::optional<std::string> name;
  if (login.ok()) name = *login;
  // A failed or refused lookup clears the login but leaves the token in the session, so starting
  // offline does not sign the user out.
  session.login.set(name);
  if (name) return json{{"username", *name}};
  return json{{"username", nullptr}};
}

void restore_github_sign_in_at_start(GitHubSession& session) {
  (void)restore_github_sign_in(session, kStartStoreLimit);
}

std::shared_future<json> restore_github_sign_in_in_background(std::shared_ptr<GitHubSession> session,
                                                              std::chrono::milliseconds store_limit) {
  // A promise backs the future, so a caller may drop the answer without waiting for the thread.
  auto promise = std::make_shared<std::promise<json>>();
  std::shared_future<json> answer = promise->get_future().share();
  std::thread([session = std::move(session), promise, store_limit] {
    promise->set_value(restore_github_sign_in(*session, store_limit));
  }).detach();
  return answer;
}

void sign_out(GitHubSession& session) {
  (void)platform::credential_store()->remove(platform::kGithubCredentialUser);
  // Both slots are cleared whatever the removal above answered.
  session.token.set(std::nullopt);
  session.login.set(std::nullopt);
}

}  // namespace dravelo::github
