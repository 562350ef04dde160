/*
 * Upper-cases the text of a run while leaving the predefined entity references untouched. The text
 * is cut at each reference; the stretch before it goes through append_upper, the reference is
 * copied as written, and the stretch after the last one is handled at the end. A pure ASCII
 * stretch is mapped byte by byte, and other text goes through ICU as UTF-16 and back. For example,
 * "a&amp;b" becomes "A&amp;B", where mapping the whole string would give "&AMP;", which is no
 * predefined entity.
 */
#include "upper_case.h"

#include <unicode/ustring.h>

#include <array>
#include <vector>

namespace docx {
namespace {

// Appends to `out`. On false it may already have lengthened `out`, so append_upper cuts it back to
// the old size before copying the input.
bool upper_case_piece(std::string_view in, std::string& out) {
  bool ascii = true;
  for (char c : in) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    for (char c : in) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    return true;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  const auto in_len = static_cast<int32_t>(in.size());
  // With no destination this call just measures; ICU reports that as a buffer overflow, so that
  // status counts as success here.
  u_strFromUTF8(nullptr, 0, &len16, in.data(), in_len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(src.data(), len16 + 1, nullptr, in.data(), in_len, &status);
  if (U_FAILURE(status)) return false;

  // Upper-casing can lengthen the text (up to three code units per unit).
  std::vector<UChar> up(static_cast<size_t>(len16) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t up_len = u_strToUpper(up.data(), static_cast<int32_t>(up.size()), src.data(), len16, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    up.resize(static_cast<size_t>(up_len) + 1);
    status = U_ZERO_ERROR;
    up_len = u_strToUpper(up.data(), static_cast<int32_t>(up.size()), src.data(), len16, "", &status);
  }
  if (U_FAILURE(status)) return false;

  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, up.data(), up_len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  const size_t old = out.size();
  // One byte more than needed gives ICU room for its terminating NUL, which the second resize
  // drops again.
  out.resize(old + static_cast<size_t>(len8) + 1);
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data() + old, len8 + 1, nullptr, up.data(), up_len, &status);
  out.resize(old + static_cast<size_t>(len8));
  return U_SUCCESS(status);
}

// Upper-cases `in` onto `out`; text that cannot be converted is kept as it is.
void append_upper(std::string_view in, std::string& out) {
  const size_t old = out.size();
  if (!upper_case_piece(in, out)) {
    out.resize(old);
    out += in;
  }
}

constexpr std::array<std::string_view, 5> kEntities = {"&amp;", "&apos;", "&gt;", "&lt;", "&quot;"};

}  // namespace

std::string upper_case_run_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  size_t i = 0;
  while ((i = text.find('&', i)) != std::string_view::npos) {
    std::string_view entity;
    for (std::string_view e : kEntities) {
      if (text.substr(i, e.size()) == e) {
        entity = e;
        break;
      }
    }
    // A "&" that starts none of the five stays part of the current stretch: `start` does not move.
    if (entity.empty()) {
      ++i;
      continue;
    }
    append_upper(text.substr(start, i - start), out);
    out += entity;
    i += entity.size();
    start = i;
  }
  append_upper(text.substr(start), out);
  return out;
}

}  // namespace docx
