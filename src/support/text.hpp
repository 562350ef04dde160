#pragma once
// Text helpers shared by every subsystem.
#include <string>
#include <string_view>
#include <vector>

namespace dravelo {

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Trims characters with the Unicode White_Space property from both ends.
std::string trim(std::string_view s);
std::string trim_start(std::string_view s);
std::string trim_end(std::string_view s);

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
