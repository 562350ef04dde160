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
// Parses JSON that came from outside the host like json::parse, refusing
// nesting deeper than kMaxJsonDepth (json_too_deep_text) before anything is
// built. Other failures carry the parser's text.
Result<json> parse_json_bounded(std::string_view text);
Result<ojson> parse_ojson_bounded(std::string_view text);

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
