#pragma once
// Long string values lifted out of a JSON text. The page turns a JSON text
// into values with its parser, which costs far more per character than
// decoding plain UTF-8 bytes; a patch of a few megabytes is almost all one
// string. Lifting such strings out lets the text that is parsed stay small
// and the long values travel as bytes.
#include <string>
#include <string_view>
#include <vector>

namespace dravelo {

struct LiftedJson {
  std::string text;                // the JSON with each lifted value replaced
  std::vector<std::string> parts;  // the lifted values, UTF-8, in order
};

// Lifts every string of `json_text` (valid JSON, UTF-8) whose encoded form is
// at least `min_bytes` long; object keys stay. Lifted value k is replaced by
// the JSON string `marker` followed by the decimal k. A string whose escapes
// do not decode to UTF-8 (a lone surrogate) stays where it is.
LiftedJson lift_long_strings(std::string_view json_text, size_t min_bytes, std::string_view marker);

// The text of a JSON string literal without its quotes, unescaped into UTF-8;
// false when an escape is malformed or names a lone surrogate.
bool unescape_json_string(std::string_view body, std::string& out);

}  // namespace dravelo
