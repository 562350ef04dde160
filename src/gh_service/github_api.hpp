#pragma once
// The common frame of every GitHub REST request: the token rule, the three
// headers, the status rule and texts, the error detail of a refused write,
// and the URL encoders.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gh_service/github_session.hpp"
#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "support/result.hpp"

namespace dravelo::github {

inline constexpr const char* kUserAgent = "Dravelo-Desktop";
inline constexpr const char* kAcceptJson = "application/vnd.github+json";
inline constexpr const char* kNotSignedIn = "Sign in to GitHub to use Radazaru";
inline constexpr const char* k403Advice =
    ". If this persists, sign out and sign in again to refresh GitHub permissions.";
inline constexpr size_t kErrorDetailLimit = 280;
// The largest GitHub answer read; a larger one fails with kAnswerTooLarge.
inline constexpr size_t kAnswerLimit = size_t{16} << 20;
inline constexpr const char* kAnswerTooLarge = "GitHub answer too large (over 16 MiB)";

// The token, or "Sign in to GitHub to use Radazaru" when none is held.
Result<std::string> require_github_token(GitHubSession& session);
// The token when one is held (commands that also work signed out).
std::optional<std::string> optional_github_token(GitHubSession& session);

// Adds User-Agent, Accept and, with a token, Authorization, in that order.
http::Request& apply_github_headers(http::Request& request, const std::optional<std::string>& token);
// Bounds the request's answer at kAnswerLimit. Every request to GitHub has it.
http::Request& bound_github_answer(http::Request& request);

// GitHub's detail in an error text is its JSON "message", with the texts its
// "errors" list adds, decoded; or, where a text says so, the trimmed body
// itself. It is cut to 280 bytes on a character boundary, with "…".

// A text of GitHub's in an error, cut to 280 bytes on a character boundary
// with "…" when longer.
std::string cut_error_detail(const std::string& text);

// The error text of a refused merge or update: `prefix`, ": " and the detail,
// else the status text; a 403 adds the sign-in advice.
std::string github_write_error_message(std::string_view prefix, int status, std::string_view body);

// The error text of a refused read: `prefix` and the status text, followed by
// ": " and the detail of a JSON object body that says more than the status.
std::string github_read_error_message(std::string_view prefix, int status, std::string_view body);

// The error text of other refused writes: like a refused read's, with the
// trimmed body as the detail when it carries no JSON "message".
std::string github_refused_write_message(std::string_view prefix, int status, std::string_view body);

// Encodes a text as a URL query value: letters, digits and "-._~" stay, a
// blank becomes "+", every other byte becomes %XX.
std::string encode_query_component(std::string_view text);
// Encodes one URL path segment so it cannot change the path: only letters,
// digits and "-._~" stay, everything else (including "/", "?", "#", "%")
// becomes %XX; "." and ".." are encoded whole.
std::string encode_path_segment(std::string_view text);

// The API base followed by `path_and_query` (which starts with "/").
std::string api_url(std::string_view path_and_query);
// "/repos/<owner>/<repo>" with both segments encoded.
std::string repo_path(std::string_view owner, std::string_view repo);

// The wall clock the GitHub commands read (replaceable in tests).
using WallClock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point wall_clock_now();
void set_wall_clock(WallClock clock);  // nullptr restores the system clock

// The body of a refused request as text; empty when it cannot be read.
std::string body_text_or_empty(http::Response& response);

// A request to the GitHub API: the API base followed by `path_and_query`
// (which starts with "/"), with the headers of apply_github_headers and the
// answer bound.
http::Request github_request(std::string method, std::string_view path_and_query,
                             const std::optional<std::string>& token);

// Sends a request whose answer body is not needed: a send failure is the
// client's text, a status outside 200-299 is `prefix` and the status text.
Status send_checked(const http::Request& request, std::string_view prefix);
// Sends a write whose refusal is reported through github_refused_write_message.
Result<http::Response> send_write(const http::Request& request, std::string_view prefix);
// Sends a write whose refusal is reported through github_write_error_message.
Result<http::Response> send_detailed_write(const http::Request& request, std::string_view prefix);

// Sends a GitHub read request: a send failure is the client's text; a status
// outside 200-299 fails with github_read_error_message; otherwise the body is
// decoded with `read`.
template <class F>
auto read_json(const http::Request& request, std::string_view prefix, F&& read)
    -> Result<std::decay_t<decltype(read(std::declval<const strict::Value&>()))>> {
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  if (!response->success())
    return err(github_read_error_message(prefix, response->status(), body_text_or_empty(*response)));
  return response->decode(std::forward<F>(read));
}

}  // namespace dravelo::github
