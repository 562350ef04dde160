/*
 * Converts between raw bytes and UTF-8 text and holds small helpers for trimming, splitting,
 * letter case, Base64, ids and system errors. One checker of UTF-8 sequences underlies the
 * conversions and the trimming. Bytes become text in two ways: a lossy one that puts U+FFFD for
 * what is invalid, and a reversible one that carries each invalid byte as a code point from U+F780
 * to U+F7FF. Text made the reversible way has to pass through text_to_bytes to give the original
 * bytes again.
 */
#include "support/text.hpp"

#include <uuid/uuid.h>

#include <cerrno>
#include <cstring>

#include "support/ascii_json.hpp"

namespace dravelo {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when invalid.
size_t utf8_seq_len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = s.size() - i;
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, and a continuation byte starts nothing, so
  // these reach the final 0, as does a lead byte above F4.
  if (c >= 0xC2 && c <= 0xDF) {
    if (n >= 2 && (b(i + 1) & 0xC0) == 0x80) return 2;
    return 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    // The second byte rules out what the lead byte alone lets through: overlong forms after E0
    // and, after ED, the surrogates U+D800 to U+DFFF.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
    // Below 90 after F0 is overlong; above 8F after F4 lies beyond U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Length of the maximal prefix of an invalid sequence to replace with one
// U+FFFD (the "substitution of maximal subparts" practice).
size_t invalid_prefix_len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // Counts the lead byte and the bytes after it that could still belong to its sequence. E2 82 41
  // gives 2, so one replacement stands for the cut sequence and the letter A survives; F0 80 gives
  // 1, as 80 is below the bound of 90. The result is at least 1, so lossy_utf8 moves on.
  size_t k = 1;
  while (k <= need && i + k < s.size()) {
    unsigned char x = b(i + k);
    unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (x < l || x > h) break;
    ++k;
  }
  return k;
}

// Decodes the code point ending at position `end` (exclusive) in valid UTF-8.
bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The length must be what utf8_seq_len returned for i, as nothing is checked here. E2 82 AC gives
// hex 2000 + 80 + 2C, which is U+20AC.
char32_t decode_at(std::string_view s, size_t i, size_t len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  switch (len) {
    case 1: return b(i);
    case 2: return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
    case 3: return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    default: return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  }
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for runs of ASCII.
    size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.substr(i, j - i));
    i = j;
    if (i >= bytes.size()) break;
    size_t len = utf8_seq_len(bytes, i);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_len(bytes, i);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t len = utf8_seq_len(bytes, i);
    if (!len) return false;
    i += len;
  }
  return true;
}

namespace {

// The first byte of the UTF-8 form of every code point of the carried range
// (U+F780 to U+F7FF is EF 9E 80 to EF 9F BF).
constexpr unsigned char kCarriedLead = 0xEF;

bool is_carried_code_point(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  return i + 2 < s.size() && b(i) == kCarriedLead && (b(i + 1) == 0x9E || b(i + 1) == 0x9F) &&
         (b(i + 2) & 0xC0) == 0x80;
}

// Appends the code point U+F700 + byte.
void append_carried_byte(std::string& out, unsigned char byte) {
  // The byte must be 80 or higher, or the code point falls outside the range that text_to_bytes
  // recognizes. E9 becomes U+F7E9, written EF 9F A9.
  unsigned cp = 0xF700u + byte;
  out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

// Whether the bytes are valid UTF-8 holding no code point of the carried
// range, so that they are their own text.
bool is_plain_text(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    i = ascii_run_end(bytes, i);
    if (i >= bytes.size()) break;
    size_t len = utf8_seq_len(bytes, i);
    if (len == 0 || (len == 3 && is_carried_code_point(bytes, i))) return false;
    i += len;
  }
  return true;
}

bool holds_carried_code_point(std::string_view text) {
  for (size_t i = text.find(static_cast<char>(kCarriedLead)); i != std::string_view::npos;
       i = text.find(static_cast<char>(kCarriedLead), i + 1))
    if (is_carried_code_point(text, i)) return true;
  return false;
}

}  // namespace

std::string bytes_to_text(std::string_view bytes) {
  if (is_plain_text(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  size_t i = 0;
  while (i < bytes.size()) {
    size_t ascii = ascii_run_end(bytes, i);
    out.append(bytes.substr(i, ascii - i));
    i = ascii;
    if (i >= bytes.size()) break;
    size_t len = utf8_seq_len(bytes, i);
    if (len == 0) {
      // Takes a single byte, unlike lossy_utf8, since each invalid byte needs a code point of its
      // own to come back. ASCII was consumed above, so the byte is at least 80.
      append_carried_byte(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else if (len == 3 && is_carried_code_point(bytes, i)) {
      // The input itself spells a carried code point. Left alone it would come back as one byte,
      // so its three bytes are carried one by one: EF 9E 80 becomes U+F7EF, U+F79E, U+F780.
      for (size_t k = 0; k < 3; ++k) append_carried_byte(out, static_cast<unsigned char>(bytes[i + k]));
      i += 3;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string bytes_to_text(std::string&& bytes) {
  // Plain text is moved through without a copy; otherwise a new string is built.
  if (is_plain_text(bytes)) return std::move(bytes);
  return bytes_to_text(std::string_view(bytes));
}

std::string text_to_bytes(std::string_view text) {
  if (!holds_carried_code_point(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (is_carried_code_point(text, i)) {
      unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
      unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
      // Undoes append_carried_byte: 9E covers the bytes 80 to BF and 9F covers C0 to FF. EF 9F A9
      // gives hex 80 + 40 + 29, which is E9.
      out.push_back(static_cast<char>(0x80 + ((b1 - 0x9E) << 6) + (b2 & 0x3F)));
      i += 3;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

std::string text_to_bytes(std::string&& text) {
  if (!holds_carried_code_point(text)) return std::move(text);
  return text_to_bytes(std::string_view(text));
}

// Restoring the bytes first makes an undecodable byte show as U+FFFD rather than as a private-use
// code point.
std::string carried_text_shown(std::string_view text) { return lossy_utf8(text_to_bytes(text)); }

std::string trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = utf8_seq_len(s, i);
    if (!len || !is_white_space(decode_at(s, i, len))) break;
    i += len;
  }
  return std::string(s.substr(i));
}

std::string trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the previous code point.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t len = utf8_seq_len(s, start);
    // The sequence must fill the whole span stepped over. For the letter a followed by a stray 80,
    // the step back lands on the a, whose length 1 is not the span of 2, so trimming stops and the
    // damaged bytes stay.
    if (len != end - start || !is_white_space(decode_at(s, start, len))) break;
    end = start;
  }
  return std::string(s.substr(0, end));
}

std::string trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view without_line_end(std::string_view s) {
  // The order matters: in a CR LF pair, removing the line feed uncovers the carriage return. At
  // most one line end goes, though a carriage return alone is dropped too. The result points into
  // the caller's storage.
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  // The size test keeps the subtraction from wrapping.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Empty pieces are kept, so n separators give n + 1 pieces: "a,,b" gives three, and empty input
// gives one empty piece.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Unlike split, empty input gives no lines and a final line feed adds no empty one; blank lines in
// between are kept.
std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t pos = s.find('\n', start);
    size_t end = pos == std::string_view::npos ? s.size() : pos;
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

std::string base64_encode(std::string_view in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += tbl[v & 63];
  }
  // One or two bytes are left. The missing low bits are zero and "=" fills the group up to four
  // characters: the byte 4D gives "TQ==", and 4D 61 gives "TWE=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += (i + 1 < in.size()) ? tbl[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string uuid_v4() {
  uuid_t u;
  uuid_generate_random(u);
  // Room for the 36 characters of the text form and its terminating zero.
  char buf[37];
  uuid_unparse_lower(u, buf);
  return buf;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace dravelo
