#pragma once
// JSON text made pure ASCII: every character outside ASCII written as a
// \uXXXX escape (a surrogate pair above U+FFFF). The value is the same JSON.
// Script engines keep a pure-ASCII text as one byte per character, which
// makes a large answer much cheaper to turn into a page string and to copy
// between processes than text holding even one accented letter.
#include <string>
#include <string_view>

namespace dravelo {

// Where the run of ASCII bytes that starts at `from` ends (the first byte
// with its high bit set, or the end of `text`), read eight bytes at a time.
size_t ascii_run_end(std::string_view text, size_t from);

// Whether `text` holds only ASCII bytes.
bool is_ascii(std::string_view text);

// `json_text` (UTF-8 JSON) with every non-ASCII character escaped. Outside
// strings JSON has no non-ASCII characters, so only string contents change.
// A byte that is not valid UTF-8 becomes \ufffd.
std::string ascii_json(std::string_view json_text);

}  // namespace dravelo
