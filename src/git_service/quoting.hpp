#pragma once
// Git's C-style quoting of path names in its text outputs.
#include <string>
#include <string_view>

namespace dravelo {

// Reads a quoted name at the start of `text` (which begins with '"'): undoes
// the escapes \a \b \t \n \v \f \r \" \\ and three-digit octal bytes. Returns
// the name and sets `consumed` to the length through the closing quote; when
// there is no closing quote, the text is taken as it stands.
std::string unquote_c_style(std::string_view text, size_t* consumed = nullptr);

// A path as Git prints it: unquoted when it is quoted, else unchanged.
std::string unquote_path(std::string_view text);

}  // namespace dravelo
