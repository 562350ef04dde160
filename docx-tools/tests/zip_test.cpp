/*
 * Checks the ZIP reader against damaged and unusual archives, and the ZIP writer against the exact
 * header bytes it must produce. Inputs come from make_package when a well-formed archive is wanted
 * and from raw_zip when single header fields must be wrong. Opening and reading are tested apart,
 * since opening looks at the end record and central directory while faults in an entry appear only
 * when it is read. Writer output is parsed by central_headers, independently of ZipReader, and
 * then read back through the reader as well.
 */
#include <gtest/gtest.h>

#include "scrub.h"
#include "support/package.h"
#include "support/raw_zip.h"
#include "zip_archive.h"

namespace docx {
namespace {

using testing::le16;
using testing::le32;
using testing::raw_zip;
using testing::RawEntry;

std::string open_error(const std::string& bytes) {
  auto r = ZipReader::open(bytes);
  return r.ok() ? "<ok>" : r.error();
}

// The read error of the first entry, or "<ok>".
std::string read_error(const std::string& bytes) {
  // The "open: " prefix keeps a failure to open from passing as the read error a test expects.
  auto r = ZipReader::open(bytes);
  if (!r.ok()) return "open: " + r.error();
  auto c = (*r)->read(0, "too large");
  return c.ok() ? "<ok>" : c.error();
}

TEST(ZipReader, ArchiveStructureErrors) {
  const std::string good = testing::make_package({{"a.xml", "<a/>"}, {"b.bin", "bb"}});
  EXPECT_EQ(open_error(good), "<ok>");
  EXPECT_EQ(open_error(""), "invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(open_error(std::string(100, 'x')), "invalid Zip archive: Could not find EOCD");
  // The end record fills the last 22 bytes, so losing a single byte leaves it incomplete.
  EXPECT_EQ(open_error(good.substr(0, good.size() - 1)), "invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(open_error(good.substr(0, 30)), "invalid Zip archive: Could not find EOCD");

  std::string bad_central = good;
  // The directory offset sits 16 bytes into the 22-byte end record, so 22 - 16 = 6 bytes from the
  // end. The write spoils the first signature byte of the first central header.
  bad_central[le32(good, good.size() - 6)] = 'X';
  EXPECT_EQ(open_error(bad_central), "invalid Zip archive: Invalid Central Directory header");

  // A damaged local header fails when its entry is opened.
  std::string bad_local = good;
  // Offset 2 lies in the signature of the first local header, which opening does not look at.
  bad_local[2] = 9;
  EXPECT_EQ(open_error(bad_local), "<ok>");
  EXPECT_EQ(read_error(bad_local), "invalid Zip archive: Invalid local file header");
  std::string cut_local = good.substr(0, 10);
  EXPECT_EQ(open_error(cut_local), "invalid Zip archive: Could not find EOCD");

  std::string bad_comment = good;
  // The last two bytes hold the comment length, low byte first, so this claims 7 bytes.
  bad_comment[bad_comment.size() - 2] = 7;  // claims a comment that is not there
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(open_error(bad_comment).rfind("invalid Zip archive: ", 0), 0u);
}

TEST(ZipReader, EntryErrors) {
  const std::string plain = "hello hello hello";
  const std::string deflated = testing::deflate_raw(plain);
  struct Case {
    const char* name;
    RawEntry entry;
    const char* error;
  };
  // RawEntry values come in the order name, data, method, flags, uncompressed size, CRC, plain.
  // Flag bit 0 marks encryption. The 0xFF bytes start with a reserved block type, so inflation
  // fails at once. In the last case 17 bytes are declared as 5, and the CRC of all 17 cannot match
  // the first 5.
  const Case cases[] = {
      {"stored", {"a", plain}, "<ok>"},
      {"deflated", {"a", deflated, 8, 0, UINT32_MAX, 0, plain}, "<ok>"},
      {"encrypted", {"a", plain, 0, 1}, "unsupported Zip archive: Password required to decrypt file"},
      {"bzip2", {"a", plain, 12}, "unsupported Zip archive: Compression method not supported"},
      {"lzma", {"a", plain, 14}, "unsupported Zip archive: Compression method not supported"},
      {"wrong checksum", {"a", plain, 0, 0, UINT32_MAX, 0x12345678}, "Invalid checksum"},
      {"not deflate data", {"a", std::string("\xff\xff\xff\xff", 4), 8, 0, 5, 0, "hello"}, "corrupt deflate stream"},
      {"more data than declared", {"a", deflated, 8, 0, 5, 0, plain}, "Invalid checksum"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(raw_zip({c.entry})), c.error) << c.name;
  }
}

TEST(ZipReader, InflationBound) {
  // A highly compressible stream: 4 MiB of spaces in a few KiB.
  const std::string plain(4u << 20, ' ');
  const std::string deflated = testing::deflate_raw(plain);
  // Keeps the packed data small, so that a refusal below can only come from the inflated size.
  ASSERT_LT(deflated.size(), 64u << 10);
  // Varies the declared size and the bound separately, while data and CRC stay those of the full 4
  // MiB.
  auto read_with = [&](uint32_t declared, uint64_t bound) {
    const std::string bytes = raw_zip({{"word/document.xml", deflated, 8, 0, declared, 0, plain}});
    auto r = ZipReader::open(bytes);
    if (!r.ok()) return "open: " + r.error();
    auto c = (*r)->read(0, "too large", bound);
    return c.ok() ? "<ok, " + std::to_string(c->size()) + " bytes>" : c.error();
  };
  const uint32_t size = static_cast<uint32_t>(plain.size());
  // The bound is inclusive: 4194304 bytes pass a bound of 4194304.
  EXPECT_EQ(read_with(size, size), "<ok, 4194304 bytes>");
  EXPECT_EQ(read_with(size, 2u << 20), "word/document.xml too large: over 2 MiB inflated");
  // A declared size below the real one does not get past the bound: the
  // inflation stops at the declared size and the rest is damage.
  EXPECT_EQ(read_with(1000, 2u << 20), "Invalid checksum");

  // The default bound refuses a declared size above 512 MiB at once,
  // without allocating or inflating anything; 4 GiB and more keep the
  // caller's own error.
  EXPECT_EQ(read_with(static_cast<uint32_t>(kMaxInflatedSize + 1), kMaxInflatedSize),
            "word/document.xml too large: over 512 MiB inflated");
  // One below UINT32_MAX, because RawEntry takes UINT32_MAX itself as a request to compute the
  // size.
  const std::string big = raw_zip({{"word/media/big.bin", deflated, 8, 0, 0xFFFFFFFEu, 0, plain}});
  auto r = ZipReader::open(big);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->read(0, "too large").error(), "word/media/big.bin too large: over 512 MiB inflated");

  // docx-scrub reads every part through the same reader and refuses alike.
  auto scrubbed = scrub_archive(raw_zip({{"word/document.xml", deflated, 8, 0, 0xFFFFFFFEu, 0, plain}}));
  ASSERT_FALSE(scrubbed.ok());
  EXPECT_EQ(scrubbed.error(), "word/document.xml too large: over 512 MiB inflated");
}

TEST(ZipReader, DataDescriptorsAreRead) {
  // Streaming writers leave CRC and sizes out of the local header (flag bit
  // 3) and put them in a descriptor after the data.
  const std::string plain = "streamed content";
  std::string b = raw_zip({{"word/document.xml", testing::deflate_raw(plain), 8, 8, UINT32_MAX, 0, plain}});
  // Bytes 14 to 25 of the local header are the CRC and the two sizes, four bytes each. raw_zip
  // adds no descriptor after the data, so the central directory is the one place left that holds
  // them.
  for (size_t i = 14; i < 26; ++i) b[i] = 0;
  EXPECT_EQ(read_error(b), "<ok>");
  auto r = ZipReader::open(b);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*(*r)->read(0, ""), plain);
}

TEST(ZipReader, ContentAndNames) {
  // Flag 0x800 declares a UTF-8 name. The first entry lacks it, so its name must be converted from
  // CP437, while the second is taken as it stands.
  const std::string bytes = raw_zip({{"caf\x82.xml", "x"}, {"word/\xc3\xa9t\xc3\xa9.xml", "y", 0, 0x800}});
  auto r = ZipReader::open(bytes);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ((*r)->entry_count(), 2u);
  EXPECT_EQ((*r)->name(0), "caf\u00e9.xml");  // CP437 0x82 is e acute
  EXPECT_EQ((*r)->name(1), "word/\u00e9t\u00e9.xml");
  EXPECT_EQ((*r)->find("word/\u00e9t\u00e9.xml"), 1);
  EXPECT_EQ((*r)->find("missing"), -1);
  EXPECT_EQ(*(*r)->read(1, ""), "y");
}

// central_headers fills this by position, so the order of the fields must match its initializer.
struct CentralHeader {
  uint16_t made_by, needed, flags, method, time, date, extra_len, comment_len;
  uint32_t external;
  std::string name;
  uint32_t local_offset;
};

// Finds the end record by assuming that no archive comment follows its 22 bytes, which the second
// check confirms. The checks are EXPECT ones because ASSERT cannot be used in a function that
// returns a value.
std::vector<CentralHeader> central_headers(const std::string& b) {
  const size_t eocd = b.size() - 22;
  EXPECT_EQ(le32(b, eocd), 0x06054b50u);
  EXPECT_EQ(le16(b, eocd + 20), 0u) << "archive comment";
  std::vector<CentralHeader> out;
  size_t pos = le32(b, eocd + 16);
  for (uint16_t i = 0; i < le16(b, eocd + 10); ++i) {
    EXPECT_EQ(le32(b, pos), 0x02014b50u);
    CentralHeader h{le16(b, pos + 4),  le16(b, pos + 6),
                    le16(b, pos + 8),  le16(b, pos + 10),
                    le16(b, pos + 12), le16(b, pos + 14),
                    le16(b, pos + 30), le16(b, pos + 32),
                    le32(b, pos + 38), b.substr(pos + 46, le16(b, pos + 28)),
                    le32(b, pos + 42)};
    out.push_back(h);
    // Each header is 46 fixed bytes plus name, extra field and comment. For "empty.bin" with
    // neither of the last two, the step is 46 + 9 = 55.
    pos += 46 + le16(b, pos + 28) + h.extra_len + h.comment_len;
  }
  return out;
}

TEST(ZipWriter, EveryEntryHasTheFixedHeaderFields) {
  ZipWriter w;
  ASSERT_TRUE(w.add("[Content_Types].xml", "<Types/>").ok());
  ASSERT_TRUE(w.add("word/media/image1.png", std::string(5000, '\x89')).ok());
  ASSERT_TRUE(w.add("empty.bin", "").ok());
  ASSERT_TRUE(w.add("word/r\u00e9sum\u00e9.xml", "<x/>").ok());
  auto out = w.finish();
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string& b = *out;

  const auto headers = central_headers(b);
  // Must stop the test on a mismatch, since the loop indexes names by header.
  ASSERT_EQ(headers.size(), 4u);
  const char* names[] = {"[Content_Types].xml", "word/media/image1.png", "empty.bin", "word/r\u00e9sum\u00e9.xml"};
  for (size_t i = 0; i < headers.size(); ++i) {
    const CentralHeader& h = headers[i];
    SCOPED_TRACE(h.name);
    EXPECT_EQ(h.name, names[i]);
    EXPECT_EQ(h.made_by, 0x0314);
    EXPECT_EQ(h.needed, 20);
    EXPECT_EQ(h.flags, i == 3 ? 0x0800 : 0);  // UTF-8 flag for the non-ASCII name only
    // Holds for the empty entry too: it is written as deflated, not stored.
    EXPECT_EQ(h.method, 8);
    EXPECT_EQ(h.time, 0);
    EXPECT_EQ(h.date, 0x21);
    EXPECT_EQ(h.external, 0x81A40000u);
    EXPECT_EQ(h.extra_len, 0);
    EXPECT_EQ(h.comment_len, 0);
    // The local header agrees and carries CRC and sizes (no data descriptor).
    const size_t lh = h.local_offset;
    // Local fields sit two bytes earlier than central ones, which have made_by in front: the flags
    // are at 6 here and at 8 there.
    EXPECT_EQ(le32(b, lh), 0x04034b50u);
    EXPECT_EQ(le16(b, lh + 4), 20);
    EXPECT_EQ(le16(b, lh + 6), h.flags);
    EXPECT_EQ(le16(b, lh + 8), 8);
    EXPECT_EQ(le16(b, lh + 28), 0) << "local extra field";
  }

  auto r = ZipReader::open(b);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*(*r)->read(1, ""), std::string(5000, '\x89'));
  EXPECT_EQ(*(*r)->read(2, ""), "");
}

TEST(ZipWriter, EmptyArchiveIsItsEndRecord) {
  ZipWriter w;
  auto out = w.finish();
  ASSERT_TRUE(out.ok());
  // An archive without entries is the 4-byte signature and 18 zero bytes, 22 in all, with counts,
  // sizes, offset and comment length all zero.
  EXPECT_EQ(*out, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // The reader must accept it as a valid archive with no entries, not report a missing end record.
  auto r = ZipReader::open(*out);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->entry_count(), 0u);
}

}  // namespace
}  // namespace docx
