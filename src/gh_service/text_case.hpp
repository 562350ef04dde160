#pragma once
// Case mapping for comparing user input with fixed ASCII words ("squash",
// "REQUEST_CHANGES", "LEFT"). The full Unicode mapping is applied wherever
// it yields ASCII: ASCII letters, and the few other characters whose full
// upper case (ı, ſ, ß and the Latin ligatures ﬀ…ﬆ) or lower case (the Kelvin
// sign) is ASCII. Every other character is left as it is; since its mapping
// is not ASCII, the text can then never equal an ASCII word either way.
#include <string>
#include <string_view>

namespace dravelo::github {

std::string upper_for_match(std::string_view text);
std::string lower_for_match(std::string_view text);

}  // namespace dravelo::github
