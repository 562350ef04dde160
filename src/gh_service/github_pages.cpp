#include "gh_service/github_pages.hpp"

#include <algorithm>

#include "gh_service/github_api.hpp"
#include "http/endpoints.hpp"
#include "support/text.hpp"

namespace dravelo::github {

namespace {

bool is_link_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_link_space(std::string_view s) {
  while (!s.empty() && is_link_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_link_space(s.back())) s.remove_suffix(1);
  return s;
}

// Whether the parameters after a link's "<...>" (";"-separated) carry a rel
// naming "next" among its relation types.
bool names_next(std::string_view params) {
  while (!params.empty()) {
    size_t semi = params.find(';');
    std::string_view param = trim_link_space(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii_lower(trim_link_space(param.substr(0, eq))) != "rel") continue;
    std::string_view value = trim_link_space(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // A rel may name several relation types, separated by blanks.
    while (!value.empty()) {
      value = trim_link_space(value);
      size_t end = 0;
      while (end < value.size() && !is_link_space(value[end])) ++end;
      if (ascii_lower(value.substr(0, end)) == "next") return true;
      value.remove_prefix(end);
    }
  }
  return false;
}

bool has_control_or_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// The next page's request: the same method and headers as the page before,
// its answer bounded by what is left of the bytes allowed for the list.
http::Request next_request(const http::Request& before, std::string url, size_t bound) {
  http::Request next(before.method(), std::move(url));
  for (const auto& h : before.headers()) next.header(h.name, h.value);
  next.limits(before.request_limits());
  next.max_body_bytes(bound, kAnswerTooLarge);
  return next;
}

}  // namespace

std::optional<std::string> next_page_link(std::string_view link_header) {
  std::string_view rest = link_header;
  while (!rest.empty()) {
    rest = trim_link_space(rest);
    if (rest.empty() || rest.front() != '<') {
      // Not a link: skip to the next comma-separated entry.
      size_t comma = rest.find(',');
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
      continue;
    }
    size_t close = rest.find('>');
    if (close == std::string_view::npos) break;
    std::string_view target = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    // The parameters run to the next link, which starts after a comma; a comma
    // inside a quoted parameter value does not end them.
    size_t end = 0;
    bool quoted = false;
    while (end < rest.size() && (quoted || rest[end] != ',')) {
      if (rest[end] == '"') quoted = !quoted;
      ++end;
    }
    std::string_view params = rest.substr(0, end);
    rest.remove_prefix(std::min(rest.size(), end + 1));
    if (names_next(params)) return std::string(target);
  }
  return std::nullopt;
}

bool on_github_api(std::string_view url) {
  std::string base = Endpoints::current().github_api_base + "/";
  return url.size() > base.size() && url.substr(0, base.size()) == base && !has_control_or_space(url);
}

Result<bool> read_pages(const http::Request& first, std::string_view prefix,
                        const std::function<Status(std::string_view body)>& take) {
  http::Request request = first;
  size_t left = kPagesByteLimit;
  for (size_t page = 1;; ++page) {
    auto response = http::send(request);
    if (!response.ok()) return std::move(response).take_error();
    if (!response->success())
      return err(github_read_error_message(prefix, response->status(), body_text_or_empty(*response)));
    auto body = response->bytes();
    if (!body.ok()) {
      // A later page that would pass the bytes allowed for the whole list ends
      // the list there; the first page keeps its own bound and error.
      if (page > 1 && response->body_too_large() && left < kAnswerLimit) return false;
      return std::move(body).take_error();
    }
    DRAVELO_TRY(take(*body));
    left -= std::min(left, body->size());

    std::optional<std::string> next;
    for (const auto& h : response->headers()) {
      if (ascii_lower(h.name) != "link") continue;
      if ((next = next_page_link(h.value))) break;
    }
    if (!next) return true;
    // A next page elsewhere than on the GitHub API is never asked for: the
    // request carries the token.
    if (!on_github_api(*next) || page >= kMaxPages || left == 0) return false;
    request = next_request(request, std::move(*next), std::min(kAnswerLimit, left));
  }
}

}  // namespace dravelo::github
