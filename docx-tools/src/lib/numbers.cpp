/*
 * Converts attribute text to numbers and twips to screen columns without ever reporting an error:
 * unreadable input becomes 0, and column counts are held between 0 and kMaxIndentColumns. Callers
 * therefore cannot tell a bad number from a real 0.
 */
#include "numbers.h"

#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <string>

namespace docx {

uint64_t read_unsigned(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so that v never wraps. With v at 1844674407370955161 a digit 5
    // still fits and gives the largest 64-bit value, while a 6 makes the result 0.
    if (v > (UINT64_MAX - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

namespace {

// Only `a` is folded, so `b` must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digit+ | Digit+ '.' Digit* | Digit* '.' Digit+, then an optional exponent.
bool is_plain_number(std::string_view t) {
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
  }
  // Rejects a lone "." and an exponent with no digits before it.
  if (int_digits + frac_digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

}  // namespace

double read_decimal_fraction(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  double v;
  if (iequals(t, "inf") || iequals(t, "infinity")) {
    v = HUGE_VAL;
  } else if (iequals(t, "nan")) {
    v = std::nan("");
  } else if (is_plain_number(t)) {
    // Created once and kept for the life of the process; it makes "." the decimal point whatever
    // locale is set.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string s(t);
    v = strtod_l(s.c_str(), nullptr, c_locale);
  } else {
    return 0.0;
  }
  return negative ? -v : v;
}

uint64_t columns_from_twips(double left, double hanging) {
  const double cols = (left - hanging) / 120.0 + 0.5;
  // Both range checks must precede the cast, which is undefined for NaN or a value too large for
  // the integer type.
  if (std::isnan(cols) || cols < 0) return 0;
  if (cols >= static_cast<double>(kMaxIndentColumns)) return kMaxIndentColumns;
  return static_cast<uint64_t>(cols);
}

}  // namespace docx
