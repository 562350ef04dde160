#include "gh_service/github_api.hpp"

#include <mutex>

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

namespace {

// The "message" member of a JSON object body, when there is one.
std::optional<std::string> body_message(std::string_view body) {
  if (auto parsed = parse_json_bounded(body); parsed.ok() && parsed->is_object()) {
    auto it = parsed->find("message");
    if (it != parsed->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

std::string cut_detail(const std::string& text) {
  if (text.size() <= kErrorDetailLimit) return text;
  return text.substr(0, boundary_at_or_before(text, kErrorDetailLimit)) + "\u2026";
}

}  // namespace

std::string github_read_error_message(std::string_view prefix, int status, std::string_view body) {
  std::string status_text = http::status_text(status);
  std::string text = std::string(prefix) + status_text;
  std::optional<std::string> message = body_message(body);
  if (!message) return text;
  std::string detail = trim(lossy_utf8(*message));
  // "404 Not Found" with the message "Not Found" says nothing more.
  std::string reason = status_text.substr(std::min(status_text.size(), status_text.find(' ') + 1));
  if (detail.empty() || ascii_lower(detail) == ascii_lower(reason)) return text;
  return text + ": " + cut_detail(detail);
}

std::string github_write_error_message(std::string_view prefix, int status, std::string_view body) {
  std::string detail;
  bool have = false;
  if (std::optional<std::string> message = body_message(body)) {
    detail = *message;
    have = true;
  }
  if (!have) {
    std::string trimmed = trim(lossy_utf8(body));
    if (trimmed.empty()) {
      detail = http::status_text(status);
    } else {
      detail = cut_detail(trimmed);
    }
  }
  std::string text = std::string(prefix) + ": " + detail;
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
    return err(std::string(prefix) + http::status_text(response->status()) + " " + body_text_or_empty(*response));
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
