#pragma once
// Words of Git's text outputs, separated by Unicode white space.
#include <string>
#include <string_view>
#include <vector>

namespace dravelo {

// The text before the first white space (all of it when there is none).
std::string first_word(std::string_view text);
// The words of `text`, split at runs of white space; none when it is blank.
std::vector<std::string> split_words(std::string_view text);

}  // namespace dravelo
