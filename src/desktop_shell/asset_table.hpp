#pragma once
// The front-end files compiled into the program, Brotli-compressed. The table
// is generated at build time from the front-end build folder.
#include <cstddef>

namespace dravelo::shell {

struct EmbeddedAsset {
  const char* path;           // request path, e.g. "/index.html"
  const unsigned char* data;  // Brotli stream
  std::size_t size;           // bytes stored
  std::size_t original_size;  // bytes after decompression
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

}  // namespace dravelo::shell
