/*
 * Decodes names that Git printed in quotes, in one pass from left to right; unquote_path relies on
 * the length unquote_c_style reports to accept only a quoted name that fills the whole text.
 */
#include "git_service/quoting.hpp"

namespace dravelo {

std::string unquote_c_style(std::string_view text, size_t* consumed) {
  if (consumed) *consumed = text.size();
  if (text.empty() || text[0] != '"') return std::string(text);
  std::string out;
  size_t i = 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      if (consumed) *consumed = i + 1;
      return out;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    char e = text[i + 1];
    // A first digit of at most 3 keeps the value within one byte: \303 gives 3*64 + 0*8 + 3 = 195.
    if (e >= '0' && e <= '3' && i + 3 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' &&
        text[i + 3] <= '7') {
      out.push_back(static_cast<char>(((e - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
      i += 4;
      continue;
    }
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      default: out.push_back(e); break;  // \" \\ and anything unknown
    }
    i += 2;
  }
  // No closing quote: not Git's quoting after all.
  if (consumed) *consumed = text.size();
  return std::string(text);
}

std::string unquote_path(std::string_view text) {
  size_t used = 0;
  std::string name = unquote_c_style(text, &used);
  // Text after the closing quote, as in "a"b where 3 of 4 characters are used, means the whole was
  // not one quoted name, so it is returned unchanged.
  if (!text.empty() && text[0] == '"' && used != text.size()) return std::string(text);
  return name;
}

}  // namespace dravelo
