#pragma once
// JSON conventions of the host: `json` (object keys sorted) for values built
// key by key, `ojson` for records whose members keep their declared order.
// Text is always written with invalid UTF-8 replaced, so writing never fails.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dravelo {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const json& v);
std::string dump_json(const ojson& v);

// Pretty form used for stored files: two-space indent, no trailing newline.
std::string dump_pretty(const json& v);
std::string dump_pretty(const ojson& v);

// The deepest nesting of arrays and objects the host takes in JSON from
// outside (command arguments, other programs' and services' answers, stored
// files). Copying, comparing and writing a value recurse once per level, so
// a deeper value could exhaust the stack; it is refused before it is built.
inline constexpr size_t kMaxJsonDepth = 128;
// "JSON is nested deeper than 128 levels"
std::string json_too_deep_text(size_t limit = kMaxJsonDepth);
// Whether the arrays and objects of a JSON text nest at most `limit` deep.
// Reads the text without building anything; text that is not JSON is
// measured as far as it goes.
bool json_depth_within(std::string_view text, size_t limit = kMaxJsonDepth);

// The most values (the root, each array item, each member's value) the host
// builds from one JSON text that another program or service sent. A built
// value costs up to 35 times its text ("{}," is three bytes; the empty object
// it becomes takes about a hundred), so a bound on the text alone leaves the
// memory unbounded. Real answers hold tens of thousands at most (a page of a
// hundred pull requests with their repositories).
inline constexpr size_t kMaxJsonValues = 250000;
// "JSON holds more than 250000 values"
std::string json_too_many_values_text(size_t limit = kMaxJsonValues);
// No bound on the number of values: command arguments and the host's own
// files, whose size is bounded where they are read.
inline constexpr size_t kAnyNumberOfJsonValues = static_cast<size_t>(-1);
// Whether a JSON text nests at most kMaxJsonDepth deep (json_too_deep_text)
// and holds at most `max_values` values (json_too_many_values_text). Reads
// the text without building anything: the values are counted from the
// commas and opening brackets outside strings, an upper bound that is exact
// but for empty arrays and objects.
Status check_json_bounds(std::string_view text, size_t max_values = kMaxJsonValues);

// Parses JSON that came from outside the host like json::parse, refusing
// what check_json_bounds refuses before anything is built. Other failures
// carry the parser's text.
Result<json> parse_json_bounded(std::string_view text, size_t max_values = kMaxJsonValues);
Result<ojson> parse_ojson_bounded(std::string_view text, size_t max_values = kMaxJsonValues);

// The JSON answer of a command, already written as text. Built from a
// sorted-key `json`, a declared-order `ojson`, or nothing (null).
class JsonText {
 public:
  JsonText() : text_("null") {}
  JsonText(std::nullptr_t) : text_("null") {}
  JsonText(const json& v) : text_(dump_json(v)) {}
  JsonText(const ojson& v) : text_(dump_json(v)) {}
  static JsonText raw(std::string text) {
    JsonText t;
    t.text_ = std::move(text);
    return t;
  }
  const std::string& text() const { return text_; }
  json parse() const { return json::parse(text_); }

 private:
  std::string text_;
};

}  // namespace dravelo
