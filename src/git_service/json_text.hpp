#pragma once
// Fast JSON writing for the large texts of the git family (patches of many
// megabytes), where the general writer's byte-by-byte UTF-8 checking would
// cost more than Git itself.
#include <string>
#include <string_view>

namespace dravelo {

// Whether `bytes` are valid UTF-8; fast for the common all-ASCII case.
bool is_valid_utf8_fast(std::string_view bytes);

// Appends `text` (valid UTF-8) as a JSON string literal: quotes, backslashes
// and control characters escaped, everything else copied as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace dravelo
