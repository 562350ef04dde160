#pragma once
// Serving the embedded front end: request path -> decompressed bytes with
// their content type.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop_shell/asset_table.hpp"
#include "support/result.hpp"

namespace dravelo::shell {

struct ServedAsset {
  std::string content_type;
  std::string body;
};

// The request path of a URI path: the query and fragment dropped, "/" and ""
// mean "/index.html".
std::string asset_request_path(std::string_view uri_path);

// The content type for a file name by its extension.
std::string content_type_for(std::string_view path);

// Looks a request path up in `table` and decompresses it. Nothing when the
// path is not in the table; an error when the stored stream is damaged.
Result<std::optional<ServedAsset>> load_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The compiled-in table.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace dravelo::shell
