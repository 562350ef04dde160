/*
 * Takes strings out of JSON text and leaves numbered placeholders, handing the strings over
 * separately in decoded form. There are two routes: lift_long_strings scans finished text, while
 * append_verbatim diverts a value as the JSON is being written, into the innermost VerbatimParts
 * open on the thread. In both, a placeholder is the marker followed by a number that tells the
 * string's position in the list of parts. Separately, ascii_runs cuts a text into pieces so that
 * long ASCII stretches stand alone.
 */
#include "support/json_lift.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "support/ascii_json.hpp"
#include "support/json.hpp"

namespace dravelo {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `i` as one UTF-16 unit; -1 when they are not.
long hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (size_t k = 0; k < 4; ++k) {
    int d = hex_digit(s[i + k]);
    if (d < 0) return -1;
    // "00e9" runs through 0, 0, 14 and 14 * 16 + 9 = 233, which is 0xE9.
    v = v * 16 + d;
  }
  return v;
}

// The caller must pass no surrogate and nothing above 0x10FFFF, since neither is checked here.
// U+00E9 takes the two-byte branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The index just past the closing quote of the string literal opening at
// `open` (a '"'); npos when the text ends first.
size_t string_end(std::string_view s, size_t open) {
  size_t i = open + 1;
  for (;;) {
    const void* hit = std::memchr(s.data() + i, '"', s.size() - i);
    if (!hit) return std::string_view::npos;
    size_t quote = static_cast<const char*>(hit) - s.data();
    // The quote closes the literal unless an odd run of backslashes escapes it.
    size_t slashes = 0;
    while (quote - slashes > open + 1 && s[quote - slashes - 1] == '\\') ++slashes;
    // One backslash before the quote escapes it and the search goes on; two are an escaped
    // backslash, so the quote closes the literal. The count stops at the opening quote.
    if (slashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
}

// Whether the literal ending just before `after` is an object key: the next
// character that is not white space is a colon.
bool is_key(std::string_view s, size_t after) {
  while (after < s.size() && (s[after] == ' ' || s[after] == '\n' || s[after] == '\r' || s[after] == '\t')) ++after;
  return after < s.size() && s[after] == ':';
}

}  // namespace

// `body` is the literal without its quotes. On false, `out` holds whatever was decoded so far and
// must not be used.
bool unescape_json_string(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    const void* hit = std::memchr(body.data() + i, '\\', body.size() - i);
    size_t slash = hit ? static_cast<const char*>(hit) - body.data() : body.size();
    // Everything up to the next backslash is copied in one piece, unchecked.
    out.append(body.substr(i, slash - i));
    if (slash >= body.size()) break;
    if (slash + 1 >= body.size()) return false;
    char e = body[slash + 1];
    i = slash + 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        long unit = hex4(body, i);
        if (unit < 0) return false;
        i += 4;
        uint32_t cp = static_cast<uint32_t>(unit);
        // A low half with no high half before it is no character and has no valid UTF-8 form.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate needs its low half in the next escape.
          if (i + 2 > body.size() || body[i] != '\\' || body[i + 1] != 'u') return false;
          long low = hex4(body, i + 2);
          // Also catches the -1 that hex4 returns for bad or missing digits.
          if (low < 0xDC00 || low > 0xDFFF) return false;
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return false;
    }
  }
  return true;
}

LiftedJson lift_long_strings(std::string_view s, size_t min_bytes, std::string_view marker, size_t first_index) {
  LiftedJson lifted;
  // Goes through the JSON writer so that quotes or backslashes in the marker arrive escaped. With
  // marker "m:" and first_index 3, the placeholders are "m:3", "m:4" and so on.
  const std::string marker_json = dump_json(json(std::string(marker)));
  // The marker's JSON without its closing quote; the index and quote follow.
  const std::string_view marker_open(marker_json.data(), marker_json.size() - 1);
  size_t copied = 0;
  size_t i = 0;
  std::string value;
  while (i < s.size()) {
    const void* hit = std::memchr(s.data() + i, '"', s.size() - i);
    if (!hit) break;
    size_t open = static_cast<const char*>(hit) - s.data();
    size_t end = string_end(s, open);
    // An unclosed literal ends the scan; the rest of the text is copied unchanged.
    if (end == std::string_view::npos) break;
    i = end;
    // min_bytes is measured on the literal as written, with quotes and escapes, so "abc" counts as
    // 5. Object keys stay in place whatever their length.
    if (end - open < min_bytes || is_key(s, end)) continue;
    // A literal that cannot be decoded stays in the text. `copied` does not move for skipped
    // literals, so the next append carries them along.
    if (!unescape_json_string(s.substr(open + 1, end - open - 2), value)) continue;
    if (lifted.text.empty()) lifted.text.reserve(s.size() / 16 + 64);
    lifted.text.append(s.substr(copied, open - copied));
    lifted.text.append(marker_open);
    // Taken before the push, so the size is the index the new part will get.
    lifted.text.append(std::to_string(first_index + lifted.parts.size()));
    lifted.text += '"';
    lifted.parts.push_back(std::move(value));
    value = std::string();
    copied = end;
  }
  if (lifted.parts.empty()) {
    lifted.text.assign(s);
  } else {
    lifted.text.append(s.substr(copied));
  }
  return lifted;
}

namespace {
// The innermost open VerbatimParts of this thread; `outer_` links each one to the one it covers.
// Writers on other threads do not see it.
thread_local VerbatimParts* t_open_parts = nullptr;
}  // namespace

VerbatimParts::VerbatimParts(std::string marker, const void* owner) : owner_(owner), outer_(t_open_parts) {
  placeholder_open_ = dump_json(json(std::move(marker)));
  // Drops the closing quote, which append_verbatim writes back after the index.
  placeholder_open_.pop_back();
  t_open_parts = this;
}

// Objects must go in the reverse order of their making, on the same thread, or this pointer would
// be left on one that no longer exists.
VerbatimParts::~VerbatimParts() { t_open_parts = outer_; }

// Leaves the list empty, so numbering starts again at 0 for whatever is written next.
std::vector<std::string> VerbatimParts::take() { return std::exchange(parts_, {}); }

std::vector<std::string> VerbatimParts::take_for(const void* owner) {
  VerbatimParts* open = t_open_parts;
  // Only the innermost object is asked: if it has another owner the answer is empty, even when an
  // outer one would match.
  if (!open || open->owner_ != owner) return {};
  return open->take();
}

// On true, `value` has been moved from. On false, nothing is open and both arguments are
// untouched, so the caller still has to write the value.
bool append_verbatim(std::string& json_out, std::string& value) {
  VerbatimParts* open = t_open_parts;
  if (!open) return false;
  json_out.append(open->placeholder_open_);
  json_out.append(std::to_string(open->parts_.size()));
  json_out += '"';
  open->parts_.push_back(std::move(value));
  return true;
}

// The pieces are views into `text`, which must outlive them, and joined in order they give it
// back. Cuts fall only next to an ASCII byte, so no character is split. For "éabcdeféx" with
// min_run 4 the pieces are "é", "abcdef" and "éx": the run of six stands alone, while the single
// "x" stays with its neighbour.
std::vector<std::string_view> ascii_runs(std::string_view text, size_t min_run) {
  std::vector<std::string_view> pieces;
  const size_t n = text.size();
  auto high = [&](size_t k) { return (static_cast<unsigned char>(text[k]) & 0x80) != 0; };
  size_t start = 0;  // where the piece not yet cut off begins
  size_t i = 0;
  while (i < n) {
    size_t j = ascii_run_end(text, i);
    if (j - i >= min_run) {
      // Whatever gathered since the last cut, short runs included, goes out first to keep the
      // order.
      if (i > start) pieces.push_back(text.substr(start, i - start));
      pieces.push_back(text.substr(i, j - i));
      start = j;
    }
    // Past the characters outside ASCII (their bytes all have the high bit).
    i = j;
    while (i < n && high(i)) ++i;
  }
  if (start < n) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace dravelo
