// Strict UTF-8 validation with the error texts the tools report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace docx {

// nullopt for valid UTF-8; otherwise "invalid utf-8 sequence of N bytes from
// index I" (N is the length of the longest prefix of a valid sequence plus the
// offending byte, as far as it is known) or "incomplete utf-8 byte sequence
// from index I" when the text ends inside a sequence.
std::optional<std::string> utf8_error(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !utf8_error(text); }

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for
// ASCII and for bytes that cannot start a sequence).
inline size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}

// Decodes the code point at text[pos] (valid UTF-8 expected) and stores its
// length in `len`. Invalid bytes decode as themselves with length 1.
char32_t utf8_decode_at(std::string_view text, size_t pos, size_t& len);

void utf8_append(std::string& out, char32_t cp);

}  // namespace docx
