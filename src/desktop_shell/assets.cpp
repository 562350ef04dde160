/*
 * Serves the front end from the compiled-in table: a URI path is reduced to a request path, looked
 * up by exact text, decompressed and paired with a content type taken from its extension. Lookups
 * expect the reduced form, so asset_request_path comes before load_asset. The table is only read,
 * and each hit decompresses into a fresh body.
 */
#include "desktop_shell/assets.hpp"

#include <brotli/decode.h>

#include "support/text.hpp"

namespace dravelo::shell {

std::string asset_request_path(std::string_view uri_path) {
  size_t cut = uri_path.find_first_of("?#");
  if (cut != std::string_view::npos) uri_path = uri_path.substr(0, cut);
  // Tested after the cut, so "?v=2" also gives the index page, while "app.js?v=2" goes on to
  // become "/app.js".
  if (uri_path.empty() || uri_path == "/") return "/index.html";
  std::string p(uri_path);
  if (p[0] != '/') p.insert(p.begin(), '/');
  return p;
}

std::string content_type_for(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot in a folder name is not an extension: /v1.2/readme has its last dot before the last
  // slash.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext = ascii_lower(path.substr(dot + 1));
  if (ext == "html" || ext == "htm") return "text/html";
  // Module scripts are refused unless served with a JavaScript type.
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "wasm") return "application/wasm";
  if (ext == "txt") return "text/plain";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "wav") return "audio/wav";
  return "application/octet-stream";
}

Result<std::optional<ServedAsset>> load_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const auto& a : table) {
    if (!a.path || path != a.path) continue;
    std::string body(a.original_size, '\0');
    // Holds the room in the buffer on entry and the bytes written on return; a stream longer or
    // shorter than original_size is reported as damage.
    size_t decoded = a.original_size;
    BrotliDecoderResult r = BrotliDecoderDecompress(a.size, a.data, &decoded, reinterpret_cast<uint8_t*>(body.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != a.original_size)
      return err("Embedded asset " + std::string(path) + " is damaged");
    return std::optional<ServedAsset>(ServedAsset{content_type_for(path), std::move(body)});
  }
  return std::optional<ServedAsset>();
}

std::span<const EmbeddedAsset> embedded_assets() {
  return std::span<const EmbeddedAsset>(kEmbeddedAssets, kEmbeddedAssetCount);
}

}  // namespace dravelo::shell
