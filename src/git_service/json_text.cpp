#include "git_service/json_text.hpp"

#include <array>

#include "support/ascii_json.hpp"
#include "support/text.hpp"

namespace dravelo {

bool is_valid_utf8_fast(std::string_view bytes) {
  const size_t n = bytes.size();
  auto high = [&](size_t k) { return static_cast<unsigned char>(bytes[k]) >= 0x80; };
  size_t i = 0;
  while (i < n) {
    i = ascii_run_end(bytes, i);
    // Every byte of a multi-byte character has its high bit, so the run of
    // such bytes up to the next ASCII byte must be whole characters.
    size_t end = i;
    while (end < n && high(end)) ++end;
    if (end > i && !is_valid_utf8(bytes.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

void append_json_string(std::string& out, std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t run = 0;  // start of the pending run of bytes copied unchanged
  static const auto needs_escape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
  }();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needs_escape[c]) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace dravelo
