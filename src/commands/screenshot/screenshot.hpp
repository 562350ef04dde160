#pragma once
// Screen capture to a PNG file.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dravelo::screenshot {

// The image format chosen by a save path's extension. Only PNG is written;
// other known image formats and unknown extensions are refused with the
// encoder's texts.
Status check_png_extension(std::string_view save_path);

// Captures the first monitor and writes it to `save_path` as PNG, creating
// missing parent folders.
Status capture_to_file(const std::string& save_path);

}  // namespace dravelo::screenshot
