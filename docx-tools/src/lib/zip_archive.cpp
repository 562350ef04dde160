/*
 * Reads and writes ZIP archives held in memory, using libzip for the directory and the compression
 * and checking some header fields directly in the bytes. ZipReader::open finds the end record,
 * lets libzip open the archive and records where each local header lies; read then checks an
 * entry, bounds its declared size and inflates it. ZipWriter collects contents in add, and finish
 * has libzip write them into a memory source, copies the result out and patches its version
 * fields. The writer's contents must stay in place until the archive is closed, because libzip
 * refers to them without copying.
 */
#include "zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace docx {
namespace {

// The end record has 22 fixed bytes, followed by a comment whose length is a 16-bit field. That
// bounds how far from the end the record can start.
constexpr size_t kEocdSize = 22;
constexpr size_t kMaxEocdComment = 0xFFFF;

// ZIP numbers are little-endian. The three readers check no bounds, so the caller must have made
// sure that the bytes exist.
uint16_t get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(get16(b, at)) | (static_cast<uint32_t>(get16(b, at + 2)) << 16);
}
uint64_t get64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(get32(b, at)) | (static_cast<uint64_t>(get32(b, at + 4)) << 32);
}

// Positions of end-of-central-directory records that stand complete in the
// archive's tail, the place every ZIP reader looks for one, nearest the end
// first.
std::vector<size_t> eocd_candidates(std::string_view bytes) {
  std::vector<size_t> found;
  if (bytes.size() < kEocdSize) return found;
  const size_t last = bytes.size() - kEocdSize;
  const size_t first = last > kMaxEocdComment ? last - kMaxEocdComment : 0;
  // The decrement in the condition makes the loop include `first` and stop without wrapping below
  // zero. For 22 bytes `last` and `first` are both 0, and the body runs once with pos 0.
  for (size_t pos = last + 1; pos-- > first;) {
    if (bytes[pos] == 'P' && bytes.compare(pos, 4, "PK\x05\x06") == 0) found.push_back(pos);
  }
  return found;
}

// The local header offset of every central directory entry. libzip reads
// entries through the central directory alone and never looks at a local
// header's signature; this walk lets each entry's local header be checked
// without libzip's stricter consistency check, which also refuses sound
// archives written with data descriptors.
bool local_header_offsets(std::string_view b, std::vector<uint64_t>& out) {
  // The signature can also occur by chance inside the archive comment, so a candidate whose
  // directory does not hold up is passed over for the next one. `out` is set after a complete walk
  // and is otherwise left alone.
  for (size_t eocd : eocd_candidates(b)) {
    uint64_t count = get16(b, eocd + 10);
    uint64_t offset = get32(b, eocd + 16);
    // All ones in either field means that the real value is in the ZIP64 record. The 20-byte
    // locator directly before the end record holds that record's position.
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
      if (eocd < 20 || b.compare(eocd - 20, 4, "PK\x06\x07") != 0) continue;
      const uint64_t rec = get64(b, eocd - 20 + 8);
      // Compared by subtraction, since adding 56 to a 64-bit offset read from the file could
      // overflow.
      if (rec > b.size() || b.size() - rec < 56 || b.compare(rec, 4, "PK\x06\x06") != 0) continue;
      count = get64(b, rec + 32);
      offset = get64(b, rec + 48);
    }
    std::vector<uint64_t> offsets;
    uint64_t pos = offset;
    bool ok = true;
    for (uint64_t i = 0; i < count && ok; ++i) {
      // 46 is the size of the fixed part of a directory header; name, extra field and comment
      // follow it and are checked next.
      if (pos > b.size() || b.size() - pos < 46 || b.compare(pos, 4, "PK\x01\x02") != 0) {
        ok = false;
        break;
      }
      const size_t name_len = get16(b, pos + 28);
      const size_t extra_len = get16(b, pos + 30);
      const size_t comment_len = get16(b, pos + 32);
      if (b.size() - pos - 46 < name_len + extra_len + comment_len) {
        ok = false;
        break;
      }
      uint64_t local = get32(b, pos + 42);
      if (local == 0xFFFFFFFF) {
        // The ZIP64 extra field holds, in this order, whichever of the
        // uncompressed size, compressed size and offset did not fit.
        size_t skip = (get32(b, pos + 24) == 0xFFFFFFFF ? 8 : 0) + (get32(b, pos + 20) == 0xFFFFFFFF ? 8 : 0);
        size_t e = pos + 46 + name_len;
        const size_t end = e + extra_len;
        // Stays false until the offset is found, which also ends the outer loop for this
        // candidate. If both sizes are in the extra field too, `skip` is 16 and the field must
        // hold at least 24 bytes.
        ok = false;
        while (e + 4 <= end) {
          const uint16_t id = get16(b, e), len = get16(b, e + 2);
          if (id == 0x0001 && skip + 8 <= len && e + 4 + len <= end) {
            local = get64(b, e + 4 + skip);
            ok = true;
            break;
          }
          e += 4 + static_cast<size_t>(len);
        }
      }
      offsets.push_back(local);
      pos += 46 + name_len + extra_len + comment_len;
    }
    if (ok) {
      out = std::move(offsets);
      return true;
    }
  }
  return false;
}

// The text belongs to the zip_error_t, so it is copied before zip_error_fini releases it.
std::string libzip_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::string open_error_text(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      // The end record was found, so what failed is the directory it points to.
      return "invalid Zip archive: Invalid Central Directory header";
    case ZIP_ER_MULTIDISK: return "unsupported Zip archive: " + libzip_text(code);
    default: return "invalid Zip archive: " + libzip_text(code);
  }
}

std::string data_error_text(int code) {
  switch (code) {
    case ZIP_ER_CRC: return "Invalid checksum";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_EOF: return "corrupt deflate stream";
    default: return libzip_text(code);
  }
}

// `bytes` is not copied or freed by libzip and must outlive the archive. `error_code` is set when
// null is returned and left alone otherwise.
zip_t* open_archive(std::string_view bytes, int flags, int& error_code) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) {
    error_code = zip_error_code_zip(&err);
    zip_error_fini(&err);
    return nullptr;
  }
  zip_t* za = zip_open_from_source(src, flags, &err);
  if (za == nullptr) {
    error_code = zip_error_code_zip(&err);
    // A successful open hands the source to the archive; after a failed one it still belongs to
    // this function.
    zip_source_free(src);
  }
  zip_error_fini(&err);
  return za;
}

}  // namespace

// The shift turns bytes into whole MiB, rounding down: 512 << 20 gives 512.
std::string inflated_too_large_error(std::string_view name, uint64_t bound) {
  return std::string(name) + " too large: over " + std::to_string(bound >> 20) + " MiB inflated";
}

Result<std::unique_ptr<ZipReader>> ZipReader::open(std::string_view bytes) {
  // Looked for before libzip runs, so that a missing end record gets its own text and
  // open_error_text can blame the directory for ZIP_ER_NOZIP.
  if (eocd_candidates(bytes).empty()) return Error{"invalid Zip archive: Could not find EOCD"};
  int code = 0;
  zip_t* za = open_archive(bytes, ZIP_RDONLY, code);
  if (za == nullptr) return Error{open_error_text(code)};
  std::unique_ptr<ZipReader> reader(new ZipReader());
  // From here the reader owns the archive, so the error return below closes it through the
  // destructor.
  reader->za_ = za;
  zip_int64_t n = zip_get_num_entries(za, 0);
  reader->count_ = n > 0 ? static_cast<size_t>(n) : 0;
  reader->bytes_ = bytes;
  // Both walks must find the same number of entries, as one index is used for libzip's entries and
  // for local_offsets_.
  if (!local_header_offsets(bytes, reader->local_offsets_) || reader->local_offsets_.size() != reader->count_) {
    return Error{"invalid Zip archive: Invalid Central Directory header"};
  }
  return reader;
}

// Discarding closes the archive without writing anything.
ZipReader::~ZipReader() {
  if (za_ != nullptr) zip_discard(za_);
}

std::string ZipReader::name(size_t index) const {
  const char* n = zip_get_name(za_, index, ZIP_FL_ENC_GUESS);
  return n != nullptr ? n : "";
}

// Compares the names in directory order, so the first of several equal names wins.
int64_t ZipReader::find(std::string_view wanted) const {
  for (size_t i = 0; i < count_; ++i) {
    const char* n = zip_get_name(za_, i, ZIP_FL_ENC_GUESS);
    if (n != nullptr && wanted == n) return static_cast<int64_t>(i);
  }
  return -1;
}

Result<Ok> ZipReader::check_entry(size_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, index, 0, &st) != 0) {
    return Error{"invalid Zip archive: " + std::string(zip_strerror(za_))};
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return Error{"unsupported Zip archive: Password required to decrypt file"};
  }
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
    return Error{"unsupported Zip archive: Compression method not supported"};
  }
  // An index out of range was already refused by zip_stat_index above, so this lookup stays within
  // the vector.
  const uint64_t local = local_offsets_[index];
  // A local header has 30 fixed bytes, with the lengths of name and extra field at offsets 26 and
  // 28. Those variable parts must fit into the archive as well.
  if (local > bytes_.size() || bytes_.size() - local < 30 || bytes_.compare(local, 4, "PK\x03\x04") != 0 ||
      bytes_.size() - local - 30 < static_cast<uint64_t>(get16(bytes_, local + 26)) + get16(bytes_, local + 28)) {
    return Error{"invalid Zip archive: Invalid local file header"};
  }
  return Ok{};
}

// Gives 0 also when the size cannot be determined, so 0 does not prove that the entry is empty.
uint64_t ZipReader::declared_size(size_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
  return st.size;
}

Result<std::string> ZipReader::read(size_t index, std::string_view too_large_error, uint64_t max_inflated) const {
  if (auto checked = check_entry(index); !checked) return Error{checked.error()};
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return Error{"invalid Zip archive: Invalid Central Directory header"};
  }
  // Tested before the caller's bound, so an entry above both limits gets `too_large_error`.
  if (st.size > kMaxEntrySize) return Error{std::string(too_large_error)};
  if (st.size > max_inflated) return Error{inflated_too_large_error(name(index), max_inflated)};

  zip_file_t* zf = zip_fopen_index(za_, index, 0);
  if (zf == nullptr) return Error{"invalid Zip archive: Invalid local file header"};

  // One buffer of the declared size, which is bounded above: the content is
  // inflated into it in place and never moved. Reserving touches no memory,
  // so a declared size larger than the real content costs nothing, and more
  // data than declared is refused below rather than grown into.
  std::string out;
  out.reserve(static_cast<size_t>(st.size));
  uint64_t remaining = st.size;
  std::string error;
  while (remaining > 0) {
    // Reads at most 1 MiB at a time; a declared 2.5 MiB takes at least three reads. old + chunk
    // does not exceed the reserved size, so resize does not reallocate.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, 1u << 20));
    const size_t old = out.size();
    out.resize(old + chunk);
    zip_int64_t n = zip_fread(zf, out.data() + old, chunk);
    if (n < 0) {
      error = data_error_text(zip_error_code_zip(zip_file_get_error(zf)));
      break;
    }
    out.resize(old + static_cast<size_t>(n));
    // The data ended before the declared size; the extra read below decides whether that is an
    // error.
    if (n == 0) break;
    remaining -= static_cast<uint64_t>(n);
  }
  if (error.empty()) {
    // Reading past the end makes libzip compare the CRC-32.
    char extra;
    zip_int64_t n = zip_fread(zf, &extra, 1);
    if (n > 0)
      error = "Invalid checksum";
    else if (n < 0)
      error = data_error_text(zip_error_code_zip(zip_file_get_error(zf)));
  }
  // Errors after the open are gathered in `error` instead of returned at once, so that this one
  // call closes the entry on each path, after the error code has been read from it.
  zip_fclose(zf);
  if (!error.empty()) return Error{error};
  return out;
}

// State kept between the constructor, add and finish. `error` holds a failed construction, which
// add and finish then report.
struct ZipWriter::Impl {
  zip_source_t* src = nullptr;
  zip_t* za = nullptr;
  std::deque<std::string> contents;  // stable addresses until zip_close
  std::string error;
};

ZipWriter::ZipWriter() : impl_(std::make_unique<Impl>()) {
  zip_error_t err;
  zip_error_init(&err);
  impl_->src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (impl_->src != nullptr) {
    // The additional reference keeps the source alive when zip_close drops the archive's own;
    // finish reads the written bytes from it, and the destructor releases it.
    zip_source_keep(impl_->src);
    impl_->za = zip_open_from_source(impl_->src, ZIP_TRUNCATE, &err);
  }
  if (impl_->za == nullptr) impl_->error = zip_error_strerror(&err);
  zip_error_fini(&err);
}

// `za` is null after a successful finish. Otherwise the archive is discarded here, while the
// contents it refers to still exist.
ZipWriter::~ZipWriter() {
  if (impl_->za != nullptr) zip_discard(impl_->za);
  if (impl_->src != nullptr) zip_source_free(impl_->src);
}

Result<Ok> ZipWriter::add(std::string name, std::string content) {
  if (!impl_->error.empty()) return Error{impl_->error};
  if (content.size() > kMaxEntrySize) return Error{"Large file option has not been set"};
  // Stored before the source is made, as libzip gets a pointer to these bytes. A deque keeps its
  // elements in place when it grows; a vector could move them.
  impl_->contents.push_back(std::move(content));
  const std::string& data = impl_->contents.back();
  zip_t* za = impl_->za;
  zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
  if (s == nullptr) return Error{zip_strerror(za)};
  zip_int64_t idx = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_GUESS);
  if (idx < 0) {
    // The archive takes over the source when the add succeeds; after a failure it must be freed
    // here.
    zip_source_free(s);
    if (zip_error_code_zip(zip_get_error(za)) == ZIP_ER_EXISTS) {
      return Error{"invalid Zip archive: duplicate entry name '" + name + "'"};
    }
    return Error{zip_strerror(za)};
  }
  const auto i = static_cast<zip_uint64_t>(idx);
  // The date packs the day in the low five bits, the month above it and the years since 1980 on
  // top: 1 + (1 << 5) = 0x21. The upper half of the attributes, 0x81A4, is the Unix mode of a
  // regular file with permissions 0644.
  if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0 || zip_file_set_dostime(za, i, 0x0000, 0x0021, 0) != 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0x81A40000u) != 0) {
    return Error{zip_strerror(za)};
  }
  return Ok{};
}

namespace {

// libzip always records itself as "made by" version 6.3; the archive states
// 2.0, the version its entries need. Rewrite the low byte of that field in
// every central directory header.
bool set_version_made_by(std::string& b, unsigned char version) {
  if (b.size() < kEocdSize) return false;
  // The archive written here has no comment, so the end record is exactly the last 22 bytes and no
  // search is needed.
  const size_t eocd = b.size() - kEocdSize;
  if (b.compare(eocd, 4, "PK\x05\x06") != 0) return false;
  uint64_t count = get16(b, eocd + 10);
  uint64_t offset = get32(b, eocd + 16);
  if (count == 0xFFFF || offset == 0xFFFFFFFF) {
    if (eocd < 20 || b.compare(eocd - 20, 4, "PK\x06\x07") != 0) return false;
    const uint64_t rec = get64(b, eocd - 20 + 8);
    if (rec + 56 > b.size() || b.compare(rec, 4, "PK\x06\x06") != 0) return false;
    count = get64(b, rec + 32);
    offset = get64(b, rec + 48);
  }
  size_t pos = offset;
  for (uint64_t i = 0; i < count; ++i) {
    if (pos + 46 > b.size() || b.compare(pos, 4, "PK\x01\x02") != 0) return false;
    // Offset 4 is the low byte, the version; the host system in the byte after it stays as libzip
    // wrote it.
    b[pos + 4] = static_cast<char>(version);
    pos += 46 + get16(b, pos + 28) + get16(b, pos + 30) + get16(b, pos + 32);
  }
  return true;
}

}  // namespace

// Belongs after the last add, since it closes the archive.
Result<std::string> ZipWriter::finish() {
  if (!impl_->error.empty()) return Error{impl_->error};
  if (impl_->contents.empty()) {
    // libzip writes nothing for an archive without entries; an empty
    // archive is its end record alone.
    return std::string("PK\x05\x06", 4) + std::string(kEocdSize - 4, '\0');
  }
  zip_t* za = impl_->za;
  // Compression happens here, reading from `contents`, which is why they are kept until now.
  if (zip_close(za) != 0) {
    std::string text = zip_strerror(za);
    return Error{text};
  }
  // zip_close has freed the archive; without this the destructor would discard it a second time.
  // After a failed close the pointer is kept and the destructor does release it.
  impl_->za = nullptr;

  zip_source_t* src = impl_->src;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) != 0 || zip_source_open(src) != 0) {
    return Error{zip_error_strerror(zip_source_error(src))};
  }
  std::string out(static_cast<size_t>(st.size), '\0');
  zip_int64_t n = zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  // A short read is refused too, as the rest of `out` would still be zero bytes.
  if (n < 0 || static_cast<uint64_t>(n) != st.size) {
    return Error{zip_error_strerror(zip_source_error(src))};
  }
  // The field holds the version times ten, so 20 stands for 2.0.
  if (!set_version_made_by(out, 20)) return Error{"invalid Zip archive written"};
  impl_->contents.clear();
  return out;
}

}  // namespace docx
