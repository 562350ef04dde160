#pragma once
// JSON conventions of the host: `json` (object keys sorted) for values built
// key by key, `ojson` for records whose members keep their declared order.
// Text is always written with invalid UTF-8 replaced, so writing never fails.
#include <nlohmann/json.hpp>
#include <string>

namespace dravelo {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const json& v);
std::string dump_json(const ojson& v);

// Pretty form used for stored files: two-space indent, no trailing newline.
std::string dump_pretty(const json& v);
std::string dump_pretty(const ojson& v);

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
