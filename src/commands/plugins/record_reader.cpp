/*
 * Walks JSON text once from front to back, handing values to callbacks; the offset i_ is the only
 * state that moves. The read methods skip white space, look at the first byte and pass on to the
 * parse methods, which expect the opening byte to be consumed already. Callbacks run on the same
 * reader and must take exactly one value, since the caller then looks for a comma or a closing
 * bracket. Errors leave as exceptions through fail_at, after earlier callbacks may already have
 * stored their values. Call finish last, or text after the document goes unnoticed.
 */
#include "commands/plugins/record_reader.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace dravelo::plugins {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The -1 for a byte that is no hex digit is what read_hex4 tests for, so it must stay negative.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the length by range and spreads the bits over the bytes, six per continuation byte: 0x20AC
// takes three and becomes E2 82 AC. Surrogates are not checked here; parse_string_body has to rule
// them out first.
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

// A string as it appears in a description: quoted, with quotes, back
// slashes and control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Shortest round-trip form of a double: plain notation for moderate
// exponents ("1.5", "100.0", "0.001"), otherwise "1e20" / "1.5e-7".
std::string format_float(double d) {
  // The scientific form yields the shortest digits and the exponent, and the rest only places the
  // decimal point. For 1.5e-7 the digits are "15", exp is -7 and kk is -6.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  if (e == std::string::npos) return (neg ? "-" : "") + sci;
  std::string mant = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  int len = static_cast<int>(digits.size());
  int kk = exp + 1;  // position of the decimal point after the first digit run
  std::string out;
  // For 100.0 the digits are "1" and kk is 3, so two zeros and ".0" are added. For 0.001 kk is -2,
  // which puts two zeros after "0.". With kk at 17 or more, or -5 or less, the exponent form is
  // used: 1e16 and 1e-6.
  if (kk >= len && kk <= 16) {
    out = digits + std::string(static_cast<size_t>(kk - len), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out = digits.substr(0, static_cast<size_t>(kk)) + "." + digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out = "0." + std::string(static_cast<size_t>(-kk), '0') + digits;
  } else if (len == 1) {
    out = digits + "e" + std::to_string(kk - 1);
  } else {
    out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return (neg ? "-" : "") + out;
}

}  // namespace

void RecordReader::fail_at(size_t index, std::string_view what) const {
  size_t line_start = 0;
  size_t line = 1;
  for (size_t k = 0; k < index && k < s_.size(); ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  throw DecodeError(std::string(what) + " at line " + std::to_string(line) + " column " +
                    std::to_string(index - line_start));
}

// A true result means peek is valid; peek itself does no bounds check, so callers must test this
// or at_end first.
bool RecordReader::skip_ws() {
  while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
  return i_ < s_.size();
}

// Matches the rest of a literal whose first letter the caller has consumed. It does not look past
// the last letter, so in "nullx" the x is met by whichever step comes next.
void RecordReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) fail("EOF while parsing a value");
    char c = s_[i_++];
    if (c != expected) fail("expected ident");
  }
}

// Returns the decoded text with i_ after the closing quote. Bytes from 0x20 up are copied without
// a UTF-8 check, while raw control characters must be written as escapes.
std::string RecordReader::parse_string_body() {
  std::string out;
  for (;;) {
    if (at_end()) fail("EOF while parsing a string");
    char c = s_[i_++];
    if (c == '"') return out;
    if (static_cast<unsigned char>(c) < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at_end()) fail("EOF while parsing a string");
    char esc = s_[i_++];
    switch (esc) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto read_hex4 = [&]() -> uint32_t {
          // The four reads below are unchecked, so the length is tested first. Moving i_ to the
          // end makes the error point at the end of the text rather than at the escape.
          if (i_ + 4 > s_.size()) {
            i_ = s_.size();
            fail("EOF while parsing a string");
          }
          uint32_t n = 0;
          for (int k = 0; k < 4; ++k) {
            int v = hex_value(s_[i_++]);
            if (v < 0) fail("invalid escape");
            n = (n << 4) | static_cast<uint32_t>(v);
          }
          return n;
        };
        uint32_t cp = read_hex4();
        // A value from DC00 to DFFF can only be the second half of a pair, and one from D800 to
        // DBFF needs such a half right behind it. Neither stands for a character alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ + 2 > s_.size()) {
            i_ = s_.size();
            fail("EOF while parsing a string");
          }
          if (s_[i_] != '\\' || s_[i_ + 1] != 'u') {
            i_ += 1;
            fail("unexpected end of hex escape");
          }
          i_ += 2;
          uint32_t low = read_hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          // Each half carries ten bits. D83D and DE00 give 0x3D shifted by ten, or 0xF400, joined
          // with 0x200; adding 0x10000 makes 0x1F600.
          cp = 0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00));
        }
        append_utf8(out, cp);
        break;
      }
      default: fail("invalid escape");
    }
  }
}

// Checks the JSON number grammar by hand before converting, because from_chars alone would take
// forms JSON forbids, such as "01". ignore_value calls this too and drops the text, so numbers
// under unlisted keys must be well formed and in range as well.
std::string RecordReader::parse_number_description() {
  size_t start = i_;
  bool negative = false;
  if (!at_end() && peek() == '-') {
    negative = true;
    ++i_;
  }
  if (at_end()) fail("EOF while parsing a value");
  char first = s_[i_++];
  // A leading zero must be the whole integer part: "0.5" passes and "01" fails at the 1.
  if (first == '0') {
    if (!at_end() && is_digit(peek())) fail_peek("invalid number");
  } else if (is_digit(first)) {
    while (!at_end() && is_digit(peek())) ++i_;
  } else {
    fail("invalid number");
  }
  bool is_float = false;
  if (!at_end() && peek() == '.') {
    is_float = true;
    ++i_;
    bool any = false;
    while (!at_end() && is_digit(peek())) {
      ++i_;
      any = true;
    }
    if (!any) {
      if (at_end()) fail_peek("EOF while parsing a value");
      fail_peek("invalid number");
    }
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    is_float = true;
    ++i_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
    if (at_end()) fail("EOF while parsing a value");
    if (!is_digit(s_[i_++])) fail("invalid number");
    while (!at_end() && is_digit(peek())) ++i_;
  }
  std::string_view text = s_.substr(start, i_ - start);
  // Negative integers are tried as int64_t and others as uint64_t. One that does not fit falls
  // through to double, so 18446744073709551616 is described as floating point
  // `1.8446744073709552e19`.
  if (!is_float) {
    if (negative) {
      int64_t v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return "integer `" + std::to_string(v) + "`";
    } else {
      uint64_t v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return "integer `" + std::to_string(v) + "`";
    }
  }
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range &&
      !(text.find('e') != std::string_view::npos || text.find('E') != std::string_view::npos))
    fail("number out of range");
  if (r.ec == std::errc::result_out_of_range) {
    // Very small magnitudes round to zero; very large ones do not fit.
    bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
    if (!tiny) fail("number out of range");
    // from_chars leaves d untouched when out of range, so the zero is set here with its sign:
    // -1e-400 is described as -0.0.
    d = negative ? -0.0 : 0.0;
  }
  return "floating point `" + format_float(d) + "`";
}

// Reads a scalar to its end before failing, so the position lies behind the value and a malformed
// value reports its own error instead. A 5 where a text belongs gives "invalid type: integer `5`,
// expected a string". The caller must have made sure a byte is left.
void RecordReader::invalid_type(std::string_view expected) {
  std::string found;
  char c = peek();
  switch (c) {
    case 'n':
      ++i_;
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      ++i_;
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      ++i_;
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"':
      ++i_;
      found = "string " + quoted(parse_string_body());
      break;
    // Containers are named by their opening bracket alone and not consumed, so the position lies
    // before the bracket.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        found = parse_number_description();
      } else {
        fail_peek("expected value");
      }
  }
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

// The outer loop starts a value, and the inner loop deals with what follows one. In [1,{"a":2}]
// the bracket is pushed, 1 and the comma are read, the brace is pushed once its key and colon are
// consumed, and after 2 both closers pop in turn. Skipped text is held to the full syntax.
void RecordReader::ignore_value() {
  // Iterative, so deeply nested skipped values cannot exhaust the stack.
  std::vector<char> stack;  // '[' or '{' of the open containers
  for (;;) {
    if (!skip_ws()) fail_peek("EOF while parsing a value");
    char c = peek();
    switch (c) {
      case 'n':
        ++i_;
        parse_ident("ull");
        break;
      case 't':
        ++i_;
        parse_ident("rue");
        break;
      case 'f':
        ++i_;
        parse_ident("alse");
        break;
      case '"':
        ++i_;
        parse_string_body();
        break;
      case '[':
        ++i_;
        // An empty array counts as a finished value and is never pushed. If the text ends here,
        // the array is pushed all the same and the next round reports the end of the text.
        if (skip_ws() && peek() == ']') {
          ++i_;
          break;
        }
        stack.push_back('[');
        continue;
      case '{':
        ++i_;
        if (!skip_ws()) fail_peek("EOF while parsing an object");
        if (peek() == '}') {
          ++i_;
          break;
        }
        if (peek() != '"') fail_peek("key must be a string");
        ++i_;
        parse_string_body();
        if (!skip_ws()) fail_peek("EOF while parsing an object");
        if (peek() != ':') fail_peek("expected `:`");
        ++i_;
        stack.push_back('{');
        continue;
      default:
        if (c == '-' || is_digit(c)) {
          parse_number_description();
        } else {
          fail_peek("expected value");
        }
    }
    // A value ended: close containers or move to the next member.
    for (;;) {
      // With nothing open, the value just ended is the one the caller wanted skipped.
      if (stack.empty()) return;
      char open = stack.back();
      if (open == '[') {
        if (!skip_ws()) fail_peek("EOF while parsing a list");
        if (peek() == ']') {
          ++i_;
          stack.pop_back();
          // A closed container is itself a finished value of its parent, so the inner loop goes
          // round again instead of reading a new value.
          continue;
        }
        if (peek() != ',') fail_peek("expected `,` or `]`");
        ++i_;
        if (skip_ws() && peek() == ']') fail_peek("trailing comma");
        break;
      }
      if (!skip_ws()) fail_peek("EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        stack.pop_back();
        continue;
      }
      if (peek() != ',') fail_peek("expected `,` or `}`");
      ++i_;
      if (!skip_ws()) fail_peek("EOF while parsing a value");
      if (peek() == '}') fail_peek("trailing comma");
      if (peek() != '"') fail_peek("key must be a string");
      ++i_;
      parse_string_body();
      if (!skip_ws()) fail_peek("EOF while parsing an object");
      if (peek() != ':') fail_peek("expected `:`");
      ++i_;
      break;
    }
  }
}

// The caller starts with first set to true and passes the same variable each time. The closing
// bracket is left for end_seq. A comma before the first element is not consumed, so the element's
// reader meets it and fails.
bool RecordReader::has_next_element(bool& first) {
  if (!skip_ws()) fail_peek("EOF while parsing a list");
  char c = peek();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++i_;
    if (!skip_ws()) fail_peek("EOF while parsing a value");
    if (peek() == ']') fail_peek("trailing comma");
    return true;
  }
  if (!first) fail_peek("expected `,` or `]`");
  first = false;
  return true;
}

// Also catches surplus values: read_struct stops asking once its table is used up, so a further
// comma here leads to an error.
void RecordReader::end_seq() {
  if (!skip_ws()) fail_peek("EOF while parsing a list");
  char c = peek();
  if (c == ']') {
    ++i_;
    return;
  }
  if (c == ',') {
    ++i_;
    if (skip_ws() && peek() == ']') fail_peek("trailing comma");
  }
  fail_peek("trailing characters");
}

std::string RecordReader::read_string() {
  if (!skip_ws()) fail_peek("EOF while parsing a value");
  if (peek() != '"') invalid_type("a string");
  ++i_;
  return parse_string_body();
}

void RecordReader::read_seq(const std::function<void(RecordReader&)>& element) {
  if (!skip_ws()) fail_peek("EOF while parsing a value");
  if (peek() != '[') invalid_type("a sequence");
  ++i_;
  bool first = true;
  while (has_next_element(first)) element(*this);
  end_seq();
}

std::vector<std::string> RecordReader::read_string_list() {
  std::vector<std::string> out;
  read_seq([&](RecordReader& r) { out.push_back(r.read_string()); });
  return out;
}

// Both forms run the callbacks of the fields present; an absent optional field's callback is not
// called, so its target keeps the value it had.
void RecordReader::read_struct(std::string_view name, const std::vector<Field>& fields) {
  if (!skip_ws()) fail_peek("EOF while parsing a value");
  char c = peek();
  if (c == '[') {
    ++i_;
    bool first = true;
    bool ended = false;
    size_t required_count = fields.size();
    std::string expected = "struct " + std::string(name) + " with " + std::to_string(required_count) +
                           (required_count == 1 ? " element" : " elements");
    for (size_t k = 0; k < fields.size(); ++k) {
      if (!ended && has_next_element(first)) {
        fields[k].read(*this);
        continue;
      }
      // Once the array has ended, the remaining fields are only checked for being required. With
      // three required fields and two values, k is 2 and the error reads "invalid length 2",
      // followed by the expected count.
      ended = true;
      if (fields[k].required) {
        skip_ws();
        if (!at_end() && peek() == ']') ++i_;
        fail("invalid length " + std::to_string(k) + ", expected " + expected);
      }
    }
    end_seq();
    return;
  }
  if (c != '{') invalid_type("struct " + std::string(name));
  ++i_;
  std::vector<bool> seen(fields.size(), false);
  bool first = true;
  for (;;) {
    if (!skip_ws()) fail_peek("EOF while parsing an object");
    char p = peek();
    if (p == '}') break;
    if (p == ',' && !first) {
      ++i_;
      if (!skip_ws()) fail_peek("EOF while parsing a value");
      p = peek();
    } else if (first) {
      first = false;
    } else {
      fail_peek("expected `,` or `}`");
    }
    if (p == '}') fail_peek("trailing comma");
    if (p != '"') fail_peek("key must be a string");
    ++i_;
    std::string key = parse_string_body();
    // An index equal to the field count marks a key the table does not list.
    size_t index = fields.size();
    for (size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].name == key) {
        index = k;
        break;
      }
    }
    // Tested before the colon and value are read, so a repeated key fails even if its second value
    // is malformed.
    if (index < fields.size() && seen[index]) {
      skip_ws();
      fail("duplicate field `" + key + "`");
    }
    if (!skip_ws()) fail_peek("EOF while parsing an object");
    if (peek() != ':') fail_peek("expected `:`");
    ++i_;
    if (index < fields.size()) {
      seen[index] = true;
      fields[index].read(*this);
    } else {
      ignore_value();
    }
  }
  ++i_;  // the closing brace
  // Runs in table order after the whole object is read, so the first missing field of the table is
  // named, with the position behind the closing brace.
  for (size_t k = 0; k < fields.size(); ++k) {
    if (fields[k].required && !seen[k]) fail("missing field `" + std::string(fields[k].name) + "`");
  }
}

void RecordReader::finish() {
  if (skip_ws()) fail_peek("trailing characters");
}

}  // namespace dravelo::plugins
