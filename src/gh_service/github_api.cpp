#include "gh_service/github_api.hpp"

#include <mutex>
#include <vector>

#include "support/text.hpp"

namespace dravelo::github {

namespace {

const char* kHex = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void put_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Length of the longest prefix of `s` of at most `limit` bytes that ends on a
// character boundary.
size_t boundary_at_or_before(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

Result<std::string> require_github_token(GitHubSession& session) {
  auto token = session.token.get();
  if (!token) return err(kNotSignedIn);
  return *token;
}

std::optional<std::string> optional_github_token(GitHubSession& session) { return session.token.get(); }

http::Request& apply_github_headers(http::Request& request, const std::optional<std::string>& token) {
  request.header("User-Agent", kUserAgent);
  request.header("Accept", kAcceptJson);
  if (token) request.header("Authorization", "Bearer " + *token);
  return request;
}

http::Request& bound_github_answer(http::Request& request) {
  return request.max_body_bytes(kAnswerLimit, kAnswerTooLarge);
}

std::string cut_error_detail(const std::string& text) {
  if (text.size() <= kErrorDetailLimit) return text;
  return text.substr(0, boundary_at_or_before(text, kErrorDetailLimit)) + "\u2026";
}

namespace {

// The "message" member of a JSON object body, when there is one.
std::optional<std::string> body_message(const json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("message");
  if (it != body.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// What GitHub's "errors" list says beyond its "message" (a validation
// failure names its cause there): each entry that is a text or carries a
// text "message".
std::vector<std::string> listed_errors(const json& body) {
  std::vector<std::string> out;
  auto it = body.find("errors");
  if (it == body.end() || !it->is_array()) return out;
  for (const auto& entry : *it) {
    if (entry.is_string()) {
      out.push_back(entry.get<std::string>());
    } else if (entry.is_object()) {
      auto message = entry.find("message");
      if (message != entry.end() && message->is_string()) out.push_back(message->get<std::string>());
    }
  }
  return out;
}

// Whether GitHub's message only repeats the status: "Not Found" or
// "404 Not Found" beside the status "404 Not Found".
bool repeats_status(const std::string& detail, const std::string& status_text) {
  std::string reason = status_text.substr(std::min(status_text.size(), status_text.find(' ') + 1));
  std::string lower = ascii_lower(detail);
  return lower == ascii_lower(reason) || lower == ascii_lower(status_text);
}

struct ErrorDetail {
  std::string text;   // decoded, trimmed and cut to kErrorDetailLimit
  bool from_message;  // GitHub's JSON "message", not the body as it stands
};

// GitHub's own words in a refusal: the JSON "message" (left out when it only
// repeats `status_text`) with what the "errors" list adds, decoded (never
// shown as JSON escapes), else the body's text. Either is trimmed and cut to
// kErrorDetailLimit bytes on a character boundary, so a huge answer never
// becomes a huge error text.
ErrorDetail error_detail(std::string_view body, const std::string& status_text, bool plain_text_too) {
  if (auto parsed = parse_json_bounded(body); parsed.ok()) {
    if (std::optional<std::string> message = body_message(*parsed)) {
      std::string text = trim(lossy_utf8(*message));
      if (!status_text.empty() && repeats_status(text, status_text)) text.clear();
      std::string listed;
      for (const auto& entry : listed_errors(*parsed)) {
        if (listed.size() > kErrorDetailLimit) break;
        std::string more = trim(lossy_utf8(entry));
        if (more.empty() || more == text) continue;
        listed += listed.empty() ? more : "; " + more;
      }
      if (!listed.empty()) text += text.empty() ? listed : ": " + listed;
      return {cut_error_detail(text), true};
    }
  }
  if (!plain_text_too) return {"", false};
  std::string text = cut_error_detail(trim(lossy_utf8(body)));
  if (!status_text.empty() && repeats_status(text, status_text)) text.clear();
  return {text, false};
}

// "<prefix><status text>", and ": " with GitHub's detail when it says more.
std::string status_error_message(std::string_view prefix, int status, std::string_view body, bool plain_text_too) {
  std::string status_text = http::status_text(status);
  std::string text = std::string(prefix) + status_text;
  ErrorDetail detail = error_detail(body, status_text, plain_text_too);
  if (detail.text.empty()) return text;
  return text + ": " + detail.text;
}

}  // namespace

std::string github_read_error_message(std::string_view prefix, int status, std::string_view body) {
  return status_error_message(prefix, status, body, false);
}

std::string github_refused_write_message(std::string_view prefix, int status, std::string_view body) {
  return status_error_message(prefix, status, body, true);
}

std::string github_write_error_message(std::string_view prefix, int status, std::string_view body) {
  ErrorDetail detail = error_detail(body, "", true);
  std::string shown = detail.text;
  if (!detail.from_message && shown.empty()) shown = http::status_text(status);
  std::string text = std::string(prefix) + ": " + shown;
  if (status == 403) text += k403Advice;
  return text;
}

std::string encode_query_component(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c))
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      put_escaped(out, c);
  }
  return out;
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  if (text == "." || text == "..") {
    for (char ch : text) put_escaped(out, static_cast<unsigned char>(ch));
    return out;
  }
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c))
      out += ch;
    else
      put_escaped(out, c);
  }
  return out;
}

std::string api_url(std::string_view path_and_query) {
  return Endpoints::current().github_api_base + std::string(path_and_query);
}

std::string repo_path(std::string_view owner, std::string_view repo) {
  return "/repos/" + encode_path_segment(owner) + "/" + encode_path_segment(repo);
}

namespace {
std::mutex g_clock_mu;
WallClock g_clock;
}  // namespace

std::chrono::system_clock::time_point wall_clock_now() {
  WallClock clock;
  {
    std::lock_guard<std::mutex> lock(g_clock_mu);
    clock = g_clock;
  }
  return clock ? clock() : std::chrono::system_clock::now();
}

void set_wall_clock(WallClock clock) {
  std::lock_guard<std::mutex> lock(g_clock_mu);
  g_clock = std::move(clock);
}

std::string body_text_or_empty(http::Response& response) {
  auto text = response.text();
  return text.ok() ? *text : std::string();
}

http::Request github_request(std::string method, std::string_view path_and_query,
                             const std::optional<std::string>& token) {
  http::Request request(std::move(method), api_url(path_and_query));
  apply_github_headers(request, token);
  bound_github_answer(request);
  return request;
}

Status send_checked(const http::Request& request, std::string_view prefix) {
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  if (!response->success()) return err(std::string(prefix) + http::status_text(response->status()));
  return ok_status();
}

Result<http::Response> send_write(const http::Request& request, std::string_view prefix) {
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  if (!response->success())
    return err(github_refused_write_message(prefix, response->status(), body_text_or_empty(*response)));
  return response;
}

Result<http::Response> send_detailed_write(const http::Request& request, std::string_view prefix) {
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  if (!response->success())
    return err(github_write_error_message(prefix, response->status(), body_text_or_empty(*response)));
  return response;
}

}  // namespace dravelo::github
