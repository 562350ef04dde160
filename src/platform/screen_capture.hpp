#pragma once
// Capturing the picture of one monitor and encoding it as PNG.
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dravelo::platform {

inline constexpr const char* kCaptureUnsupported = "Screen capture is not supported on this display server";

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // red, green, blue, alpha per pixel, rows from the top
};

// The first monitor the display server lists, at its full size in device
// pixels. Alpha is always 255: the X server's pad byte carries no alpha.
Result<RgbaImage> capture_first_monitor();

// Encodes the image as PNG with the encoder's default settings.
Result<std::string> encode_png(const RgbaImage& image);

}  // namespace dravelo::platform
