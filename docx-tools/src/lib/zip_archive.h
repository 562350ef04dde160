// The ZIP container of a .docx, over libzip: reading entries with the error
// texts the tools report, and writing an archive with fixed entry headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

typedef struct zip zip_t;

namespace docx {

// Entries whose content would not fit the ZIP's 32-bit size fields.
inline constexpr uint64_t kMaxEntrySize = 0xFFFFFFFFull;

// No part of a real document inflates to anything near this: a larger
// declared size is a decompression bomb, refused before anything is
// allocated or inflated.
inline constexpr uint64_t kMaxInflatedSize = 512ull << 20;

// "<name> too large: over 512 MiB inflated", the refusal of such an entry
// (with the bound in whole MiB).
std::string inflated_too_large_error(std::string_view name, uint64_t bound = kMaxInflatedSize);

class ZipReader {
 public:
  // Opens `bytes` (kept alive by the caller for the reader's lifetime).
  // Errors: "invalid Zip archive: Could not find EOCD" when there is no
  // end-of-central-directory record, "invalid Zip archive: <detail>" for other
  // damage to the archive structure.
  static Result<std::unique_ptr<ZipReader>> open(std::string_view bytes);
  ~ZipReader();

  size_t entry_count() const { return count_; }

  // The entry's name as UTF-8 (names without the UTF-8 flag are decoded as
  // CP437 unless they are valid UTF-8 already).
  std::string name(size_t index) const;

  // Index of the entry with exactly this name, or -1.
  int64_t find(std::string_view name) const;

  // Checks what opening the entry checks: "unsupported Zip archive: Password
  // required to decrypt file" for an encrypted entry, "unsupported Zip
  // archive: Compression method not supported" for a method other than stored
  // and Deflate, "invalid Zip archive: Invalid local file header" when the
  // entry's local header is missing or cut off.
  Result<Ok> check_entry(size_t index) const;

  // The whole decompressed content, at most the size the central directory
  // declares and never more than kMaxEntrySize. Data errors: "Invalid
  // checksum" (CRC-32 mismatch or more data than declared), "corrupt deflate
  // stream"; a declared size above kMaxEntrySize gives `too_large_error`,
  // one above `max_inflated` (at most kMaxEntrySize) gives
  // `inflated_too_large_error`. The content is inflated into one buffer of
  // the declared size: never more memory than that, and no copy.
  Result<std::string> read(size_t index, std::string_view too_large_error,
                           uint64_t max_inflated = kMaxInflatedSize) const;

  // The uncompressed size the central directory declares for the entry.
  uint64_t declared_size(size_t index) const;

 private:
  ZipReader() = default;
  zip_t* za_ = nullptr;
  size_t count_ = 0;
  std::string_view bytes_;
  std::vector<uint64_t> local_offsets_;  // in central-directory order
};

// Builds an archive in memory. Every entry is written with Deflate at level 6,
// the MS-DOS time 1980-01-01 00:00:00, external attributes 0x81A40000 (Unix
// regular file 0644), version made by 3 (Unix) / 2.0, version needed 2.0, no
// data descriptor, no extra field and no comment; the UTF-8 flag is set for
// non-ASCII names only.
class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // The writer keeps the content until finish().
  Result<Ok> add(std::string name, std::string content);
  Result<std::string> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace docx
