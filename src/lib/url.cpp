/*
 * Breaks an absolute URL into scheme, host, path and query, and splits queries into decoded pairs.
 * parse_url cuts from the outside in: scheme, fragment, query, then authority and path, so that a
 * delimiter in a later part is not mistaken for one in an earlier part. Whether the scheme is
 * special decides how slashes, host and query are treated. User info and port are removed and not
 * returned, so URLs that differ only there give equal results.
 */
#include "lib/url.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace dravelo {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed is_hex. Setting bit 0x20 lowers a letter: 'B' becomes 'b', and 1
// + 10 gives 11.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The high four bits pick the first digit and the low four the second: byte 0xE9 becomes "%E9".
std::string percent_encode_byte(unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  return std::string{'%', hex[c >> 4], hex[c & 15]};
}

// C0 controls, space and the characters the path percent-encode set adds.
bool in_path_set(unsigned char c) {
  // '%' is not in the set, so escapes already in the path pass through and are not encoded twice.
  return c < 0x20 || c == 0x20 || c >= 0x7f || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
         c == '{' || c == '}';
}

// The single quote is escaped for special schemes only; '?' may stand unescaped, since the query
// has already begun.
bool in_query_set(unsigned char c, bool special) {
  return c < 0x20 || c == 0x20 || c >= 0x7f || c == '"' || c == '#' || c == '<' || c == '>' || (special && c == '\'');
}

// A '%' without two hex digits after it is kept as it is: "%2F" gives '/', while "%2" and "%zz"
// stay unchanged. The result may hold arbitrary bytes, including NUL.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Dots count in escaped form too, so "%2E" cannot slip past the resolving of dot segments.
bool is_single_dot(std::string_view seg) { return seg == "." || ascii_lower(seg) == "%2e"; }
bool is_double_dot(std::string_view seg) {
  std::string l = ascii_lower(seg);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Special hosts are tested after decoding, so a '%' left over there is refused: "%2541" decodes to
// "%41". Opaque hosts are not decoded and may keep their escapes.
bool forbidden_host_char(char c, bool opaque) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    case '%': return !opaque;
    default: return false;
  }
}

}  // namespace

std::optional<Url> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string s;
  for (char c : input.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  // A scheme must start with a letter and end at a colon, so relative references such as "/a/b"
  // give no result.
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  if (i >= s.size() || s[i] != ':') return std::nullopt;

  Url url;
  url.scheme = ascii_lower(std::string_view(s).substr(0, i));
  const bool special = is_special(url.scheme);
  std::string rest = s.substr(i + 1);
  if (special) std::replace(rest.begin(), rest.end(), '\\', '/');

  // The fragment plays no part here; the query is what follows the first "?".
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  std::optional<std::string> raw_query;
  // With the fragment already cut, a "?" inside it cannot start a query. A bare trailing "?" gives
  // an empty query, which differs from none.
  if (size_t q = rest.find('?'); q != std::string::npos) {
    raw_query = rest.substr(q + 1);
    rest.resize(q);
  }

  std::string raw_path;
  bool has_authority = false;
  if (special) {
    size_t k = 0;
    while (k < rest.size() && rest[k] == '/') ++k;
    rest = rest.substr(k);
    has_authority = true;
  } else if (rest.rfind("//", 0) == 0) {
    rest = rest.substr(2);
    has_authority = true;
  }

  if (has_authority) {
    size_t slash = rest.find('/');
    std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
    raw_path = slash == std::string::npos ? "" : rest.substr(slash);
    // Splitting at the last '@' makes the host what follows all user info: "a@b@host" gives
    // "host".
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    if (!host.empty() && host[0] == '[') {
      // A bracketed IPv6 address contains colons itself, so the port is looked for only after ']':
      // "[::1]:8080" gives the host "[::1]".
      size_t close = host.find(']');
      if (close == std::string::npos) return std::nullopt;
      std::string port = host.substr(close + 1);
      if (!port.empty() && port[0] != ':') return std::nullopt;
      host = ascii_lower(host.substr(0, close + 1));
    } else {
      if (size_t colon = host.rfind(':'); colon != std::string::npos) {
        std::string port = host.substr(colon + 1);
        // An empty port passes, so "example.com:" is accepted like "example.com".
        if (!std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
        host.resize(colon);
      }
      if (special) {
        // Decoding comes before the checks below, so an escaped delimiter such as "%2F" is caught
        // as '/'.
        host = ascii_lower(percent_decode(host));
        if (host.empty() && url.scheme != "file") return std::nullopt;
        for (char c : host)
          if (forbidden_host_char(c, false) || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
      } else {
        std::string encoded;
        for (char c : host) {
          if (forbidden_host_char(c, true)) return std::nullopt;
          unsigned char uc = static_cast<unsigned char>(c);
          encoded += (uc < 0x20 || uc >= 0x7f) ? percent_encode_byte(uc) : std::string(1, c);
        }
        host = encoded;
      }
    }
    url.host = host;
  } else {
    raw_path = rest;
  }

  if (has_authority || (!raw_path.empty() && raw_path[0] == '/')) {
    // Hierarchical path: segments, dot segments resolved, escapes kept.
    std::vector<std::string> out;
    std::string_view p = raw_path;
    if (!p.empty() && p[0] == '/') p.remove_prefix(1);
    bool any = !raw_path.empty() || special;
    if (any) {
      size_t start = 0;
      while (true) {
        size_t end = p.find('/', start);
        std::string_view seg = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool last = end == std::string_view::npos;
        if (is_double_dot(seg)) {
          // Going above the root is ignored. A final dot segment leaves an empty one, which keeps
          // the closing slash: "/a/b/.." becomes "/a/", and "/a/../c" becomes "/c".
          if (!out.empty()) out.pop_back();
          if (last) out.emplace_back();
        } else if (is_single_dot(seg)) {
          if (last) out.emplace_back();
        } else {
          std::string enc;
          for (char c : seg) {
            unsigned char uc = static_cast<unsigned char>(c);
            enc += in_path_set(uc) ? percent_encode_byte(uc) : std::string(1, c);
          }
          out.push_back(enc);
        }
        if (last) break;
        start = end + 1;
      }
      for (const auto& seg : out) url.path += "/" + seg;
    }
  } else {
    // Opaque path (e.g. "mailto:x"): kept as written, controls escaped.
    for (char c : raw_path) {
      unsigned char uc = static_cast<unsigned char>(c);
      url.path += (uc < 0x20 || uc >= 0x7f) ? percent_encode_byte(uc) : std::string(1, c);
    }
  }

  if (raw_query) {
    std::string q;
    for (char c : *raw_query) {
      unsigned char uc = static_cast<unsigned char>(c);
      q += in_query_set(uc, special) ? percent_encode_byte(uc) : std::string(1, c);
    }
    url.query = q;
  }
  return url;
}

std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  // Pairs are split before decoding, so an escaped "%26" or "%3D" stays inside its name or value.
  // Only the first '=' separates: "a=b=c" gives "b=c" as the value.
  for (const auto& piece : split(query, '&')) {
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string name = eq == std::string::npos ? piece : piece.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : piece.substr(eq + 1);
    // Must precede the decoding, or a literal plus written as "%2B" would turn into a space.
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    out.emplace_back(lossy_utf8(percent_decode(name)), lossy_utf8(percent_decode(value)));
  }
  return out;
}

}  // namespace dravelo
