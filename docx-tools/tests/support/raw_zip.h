// Hand-made ZIP archives with any header values, for damaged and unusual
// inputs that no writer produces on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace docx::testing {

struct RawEntry {
  std::string name;
  std::string data;  // written as given (already compressed for method 8)
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t uncompressed_size = UINT32_MAX;  // UINT32_MAX: data.size()
  uint32_t crc = 0;                         // 0: computed from `plain` or data
  std::string plain;                        // content the CRC is computed from
};

std::string raw_zip(const std::vector<RawEntry>& entries);

// Raw DEFLATE data of `plain`.
std::string deflate_raw(const std::string& plain);

uint16_t le16(const std::string& b, size_t at);
uint32_t le32(const std::string& b, size_t at);

}  // namespace docx::testing
