#include "git_service/words.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace dravelo {

namespace {

// Length of the UTF-8 sequence that starts with byte c (1 for stray bytes).
size_t sequence_length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  return 1;
}

// Position and length of the first white-space character at or after `from`.
size_t find_space(std::string_view text, size_t from, size_t* len) {
  for (size_t i = from; i < text.size();) {
    size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    if (trim(text.substr(i, n)).empty()) {
      *len = n;
      return i;
    }
    i += n;
  }
  *len = 0;
  return text.size();
}

}  // namespace

std::string first_word(std::string_view text) {
  size_t len = 0;
  return std::string(text.substr(0, find_space(text, 0, &len)));
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 0;
    size_t space = find_space(text, i, &len);
    if (space > i) out.emplace_back(text.substr(i, space - i));
    i = space + len;
  }
  return out;
}

}  // namespace dravelo
