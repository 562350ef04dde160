#pragma once
// A small URL reader following the WHATWG URL rules for what the host needs:
// scheme, host, serialised path and query of absolute URLs.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravelo {

struct Url {
  std::string scheme;                // lower case, without ":"
  std::optional<std::string> host;   // lower-cased for http(s) and the other special schemes
  std::string path;                  // serialised: percent-escapes kept, dot segments resolved
  std::optional<std::string> query;  // without "?"
};

// Parses an absolute URL; nothing when the text is not one.
std::optional<Url> parse_url(std::string_view text);

// Splits a query into name-value pairs with form decoding ("+" is a space,
// percent-escapes are decoded, invalid UTF-8 replaced).
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query);

}  // namespace dravelo
