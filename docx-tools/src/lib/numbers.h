// Numbers read from document attributes.
#pragma once

#include <cstdint>
#include <string_view>

namespace docx {

// Optional "+", then one or more ASCII digits fitting in 64 bits; anything
// else reads as 0.
uint64_t read_unsigned(std::string_view text);

// A decimal floating-point number (optional sign, digits with an optional
// fraction, optional exponent, "inf", "infinity", "nan" in any letter case);
// anything else reads as 0. Independent of the process locale.
double read_decimal_fraction(std::string_view text);

// The widest indentation a word processor offers (22 inches, 31680 twips).
// Indentation is never shown wider, whatever number the document holds.
inline constexpr uint64_t kMaxIndentColumns = 264;

// Screen columns for an indentation in twips: (left - hanging) / 120 + 0.5,
// truncated; negative or not-a-number gives 0.
uint64_t columns_from_twips(double left, double hanging);

}  // namespace docx
