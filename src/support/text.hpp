#pragma once
// Text helpers shared by every subsystem.
#include <string>
#include <string_view>
#include <vector>

namespace dravelo {

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Bytes carried as UTF-8 text and back without loss. Git's output, file
// names and file contents are bytes, the page speaks UTF-8: every byte that
// is not part of valid UTF-8 travels as the private-use code point
// U+F700 + byte (U+F780 to U+F7FF), and, so that the mapping is one to one,
// a code point of that range found in the bytes travels as its three bytes,
// each carried the same way. Valid UTF-8 outside that range is unchanged.
// text_to_bytes turns every code point of the range back into its byte, so
// text_to_bytes(bytes_to_text(b)) == b for any bytes b; a code point of the
// range in text the user typed stands for its byte too.
std::string bytes_to_text(std::string_view bytes);
std::string bytes_to_text(std::string&& bytes);
std::string text_to_bytes(std::string_view text);
std::string text_to_bytes(std::string&& text);
// The carried text as it reads: the bytes decoded with U+FFFD for each
// invalid sequence, for texts shown outside the page (logs, prompts).
std::string carried_text_shown(std::string_view text);

// Trims characters with the Unicode White_Space property from both ends.
std::string trim(std::string_view s);
std::string trim_start(std::string_view s);
std::string trim_end(std::string_view s);
// The text without the line end a program's output puts after it: one "\n" or
// "\r\n". Nothing else is taken, so a name ending in other white space (U+3000,
// U+2028) stays whole.
std::string_view without_line_end(std::string_view s);

// Lower/upper-cases ASCII letters only; other bytes are left alone.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// Splits on a single character; keeps empty pieces.
std::vector<std::string> split(std::string_view s, char sep);
// Splits into lines on "\n", dropping a "\r" before it; no empty last line.
std::vector<std::string> split_lines(std::string_view s);

std::string base64_encode(std::string_view bytes);
// Lower-case hyphenated 36-character UUID version 4.
std::string uuid_v4();

// "<description> (os error N)" for an errno value.
std::string os_error_text(int errnum);

}  // namespace dravelo
