/*
 * Assembles ZIP archives byte by byte from RawEntry values, without checking that they agree with
 * each other. raw_zip writes each local header and its data to the output while collecting the
 * matching central headers in a second string, then appends that directory and the end record.
 * deflate_raw prepares data for method 8 entries, and le16 and le32 read fields back out of
 * finished archives.
 */
#include "raw_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace docx::testing {
namespace {

void put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v & 0xFFFF));
  put16(b, static_cast<uint16_t>(v >> 16));
}

}  // namespace

// The casts stop a negative char from spreading its sign into the high bits. There is no bounds
// check: at + 1 must lie inside b.
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16); }

std::string deflate_raw(const std::string& plain) {
  z_stream z{};
  // Negative window bits give bare DEFLATE data without the zlib header and trailer, which is the
  // form ZIP entries hold.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound leaves room for the whole result, so one call with Z_FINISH is enough.
  std::string out(deflateBound(&z, plain.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    // For compressed data, plain supplies both the CRC and the default uncompressed size; without
    // it, both describe data as stored.
    const std::string& crc_of = e.plain.empty() ? e.data : e.plain;
    const uint32_t crc = e.crc != 0 ? e.crc
                                    : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(crc_of.data()),
                                                                  static_cast<uInt>(crc_of.size())));
    const uint32_t usize =
        e.uncompressed_size != UINT32_MAX ? e.uncompressed_size : static_cast<uint32_t>(crc_of.size());
    const auto offset = static_cast<uint32_t>(out.size());
    // Both header kinds share the middle fields. The central one adds 16 bytes around them, 46
    // against 30 before the name.
    auto header = [&](std::string& b, bool local) {
      put32(b, local ? 0x04034b50 : 0x02014b50);
      if (!local) put16(b, 0x0314);
      put16(b, 20);
      put16(b, e.flags);
      put16(b, e.method);
      put16(b, 0);
      put16(b, 0x21);
      put32(b, crc);
      put32(b, static_cast<uint32_t>(e.data.size()));
      put32(b, usize);
      put16(b, static_cast<uint16_t>(e.name.size()));
      put16(b, 0);
      if (!local) {
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, 0x81A40000);
        put32(b, offset);
      }
      b += e.name;
    };
    header(out, true);
    out += e.data;
    header(central, false);
  }
  // Taken before the directory is appended, because the end record must point at its first byte.
  const auto cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint16_t>(entries.size()));
  put16(out, static_cast<uint16_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

}  // namespace docx::testing
