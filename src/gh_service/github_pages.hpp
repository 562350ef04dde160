#pragma once
// Lists that GitHub answers a page at a time. The first page names the next in
// its Link header (rel="next"), and so on until the last page, which names
// none. Reading follows those links, but only while they stay on the GitHub API
// base in use (the token goes nowhere else), for at most kMaxPages pages and
// kPagesByteLimit bytes in all; a list cut short by either bound is answered
// with what was read and marked incomplete.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http_client.hpp"
#include "support/result.hpp"
#include "support/strict_json.hpp"

namespace dravelo::github {

// GitHub lists at most 3,000 files of a pull request: 30 pages of 100.
inline constexpr size_t kMaxPages = 30;
// The bytes read over all the pages of one list.
inline constexpr size_t kPagesByteLimit = size_t{64} << 20;

// The address of the rel="next" link of a Link header value, or nothing.
std::optional<std::string> next_page_link(std::string_view link_header);

// Whether `url` lies on the GitHub API base in use.
bool on_github_api(std::string_view url);

// Sends `first`, hands each page's body to `take`, and asks for the next page
// while there is one to follow. A send failure is the client's text; a status
// outside 200-299 fails with github_read_error_message under `prefix`; a
// failure of `take` fails the whole read. Answers whether every page was read.
Result<bool> read_pages(const http::Request& first, std::string_view prefix,
                        const std::function<Status(std::string_view body)>& take);

template <class T>
struct Paged {
  std::vector<T> items;
  bool complete = true;  // false when a bound stopped the reading before the last page
};

// Every page of a JSON list, each element read by `read_item`. Any page that is
// not a list of such elements fails with "error decoding response body".
template <class F>
auto read_json_pages(const http::Request& first, std::string_view prefix, F&& read_item)
    -> Result<Paged<std::decay_t<decltype(read_item(std::declval<const strict::Value&>()))>>> {
  using Item = std::decay_t<decltype(read_item(std::declval<const strict::Value&>()))>;
  Paged<Item> out;
  auto complete = read_pages(first, prefix, [&](std::string_view body) -> Status {
    auto items = strict::decode(body, [&](const strict::Value& v) { return strict::list_of(v, read_item); });
    if (!items.ok()) return err(std::string(http::kDecodeError));
    for (auto& item : *items) out.items.push_back(std::move(item));
    return ok_status();
  });
  if (!complete.ok()) return std::move(complete).take_error();
  out.complete = *complete;
  return out;
}

}  // namespace dravelo::github
