#include <gtest/gtest.h>

#include "scrub.h"
#include "support/package.h"
#include "support/raw_zip.h"
#include "zip_archive.h"

namespace docx {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(ScrubRewrites, RemoveElements) {
  const Case cases[] = {
      {"<a><cp:lastModifiedBy>Bob</cp:lastModifiedBy><cp:lastModifiedBy>Al</cp:lastModifiedBy></a>", "<a></a>"},
      {"<cp:lastModifiedBy>Bob<x/>", "<cp:lastModifiedBy>Bob<x/>"},
      {"<cp:lastModifiedBy>A</cp:lastModifiedBy><cp:lastModifiedBy>open", "<cp:lastModifiedBy>open"},
      {"<cp:lastModifiedBy xml:lang=\"en\">A</cp:lastModifiedBy>",
       "<cp:lastModifiedBy xml:lang=\"en\">A</cp:lastModifiedBy>"},
      {"<cp:lastModifiedBy/>", "<cp:lastModifiedBy/>"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    remove_elements(t, "<cp:lastModifiedBy>", "</cp:lastModifiedBy>");
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST(ScrubRewrites, AuthorAttributes) {
  const Case cases[] = {
      {"<w:ins w:id=\"1\" w:author=\"Alice\" w:date=\"x\">", "<w:ins w:id=\"1\" w:author=\"\" w:date=\"x\">"},
      {"<w:del w:author=\"\"/>", "<w:del w:author=\"\"/>"},
      {"<x xw:author=\"Bob\"/>", "<x xw:author=\"\"/>"},
      {"<a w:author=\"A\"/><b w:author=\"B\"/>", "<a w:author=\"\"/><b w:author=\"\"/>"},
      {"<a w:author=\"unclosed", "<a w:author=\"unclosed"},
      // Typed in running text and followed by markup: the markup stays whole
      // and the real attribute after it is still found.
      {"<w:t>w:author=\"</w:t><w:ins w:author=\"B\">", "<w:t>w:author=\"</w:t><w:ins w:author=\"\">"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    replace_attribute_values(t, "w:author", "");
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST(ScrubRewrites, GuidAttributes) {
  const std::string zero(kZeroGuid);
  const Case cases[] = {
      {"<w15:docId w15:val=\"{5A3B1C2D-0000-4000-8000-ABCDEFabcdef}\"/>",
       "<w15:docId w15:val=\"{00000000-0000-0000-0000-000000000000}\"/>"},
      // Not GUIDs: an enumeration and a colour stay valid.
      {"<w15:appearance w15:val=\"hidden\"/>", "<w15:appearance w15:val=\"hidden\"/>"},
      {"<w15:color w15:val=\"FF0000\"/>", "<w15:color w15:val=\"FF0000\"/>"},
      {"<w15:docId w15:val=\"{5A3B1C2D-0000-4000-8000-ABCDEFABCDEZ}\"/>",
       "<w15:docId w15:val=\"{5A3B1C2D-0000-4000-8000-ABCDEFABCDEZ}\"/>"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    replace_guid_values(t, "w15:val", kZeroGuid);
    EXPECT_EQ(t, c.out) << c.in;
  }
  std::string site = "<clbl:label id=\"x\" siteId=\"72f988bf-86f1\" siteId=\"\"/>";
  replace_attribute_values(site, "siteId", kZeroGuid);
  EXPECT_EQ(site, "<clbl:label id=\"x\" siteId=\"" + zero + "\" siteId=\"" + zero + "\"/>");
}

TEST(ScrubRewrites, Timestamps) {
  const Case cases[] = {
      {"<dcterms:created>2024-03-15T09:12:00Z</dcterms:created>",
       "<dcterms:created>1970-01-01T00:00:00Z</dcterms:created>"},
      {"w:date=\"2024-03-15T09:12:00.5Z\"", "w:date=\"2024-03-15T09:12:00.5Z\""},
      {"2024-03-15T09:12:00+01:00", "2024-03-15T09:12:00+01:00"},
      {"9999-99-99T99:99:99Z", "1970-01-01T00:00:00Z"},
      {"2024-03-15T09:12:00Z2024-03-15T09:12:00Z", "1970-01-01T00:00:00Z1970-01-01T00:00:00Z"},
      {"\u00e9\u4e2d2024-03-15T09:12:00Z", "\u00e9\u4e2d1970-01-01T00:00:00Z"},
      {"2024-03-15T09:12:00", "2024-03-15T09:12:00"},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    reset_timestamps(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST(ScrubRewrites, EntryKinds) {
  EXPECT_TRUE(is_text_entry("word/document.xml"));
  EXPECT_TRUE(is_text_entry("_rels/.rels"));
  EXPECT_FALSE(is_text_entry("word/DOCUMENT.XML"));
  EXPECT_FALSE(is_text_entry("word/media/image1.png"));
  EXPECT_FALSE(is_text_entry("xml"));
  EXPECT_TRUE(is_dropped_entry("docProps/core.xml"));
  EXPECT_TRUE(is_dropped_entry("docProps/app.xml"));
  EXPECT_TRUE(is_dropped_entry("docMetadata/LabelInfo.xml"));
  EXPECT_FALSE(is_dropped_entry("DocProps/Core.xml"));
  EXPECT_FALSE(is_dropped_entry("docProps/custom.xml"));
}

std::vector<std::pair<std::string, std::string>> entries_of(const std::string& archive) {
  auto r = ZipReader::open(archive);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  std::vector<std::pair<std::string, std::string>> out;
  if (!r.ok()) return out;
  for (size_t i = 0; i < (*r)->entry_count(); ++i) {
    out.emplace_back((*r)->name(i), *(*r)->read(i, ""));
  }
  return out;
}

TEST(ScrubArchive, DropsRewritesAndCopies) {
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(300, '\0');
  const std::string input = testing::raw_zip({
      {"[Content_Types].xml", "<Override PartName=\"/docProps/core.xml\"/>"},
      {"docProps/core.xml", "<dc:creator>Alice</dc:creator>"},
      {"docProps/app.xml", "<Company>ACME</Company>"},
      {"docMetadata/LabelInfo.xml", "<clbl:label siteId=\"s\"/>"},
      {"DocProps/Core.xml",
       "<cp:coreProperties><dc:creator>Alice</dc:creator><cp:lastModifiedBy>Bob</cp:lastModifiedBy>"
       "<dcterms:created>2024-03-15T09:12:00Z</dcterms:created></cp:coreProperties>"},
      {"word/comments.xml",
       "<w:comment w:id=\"0\" w:author=\"Alice\" w:date=\"2024-03-15T09:12:00Z\" w:initials=\"A\">"},
      {"word/media/image1.png", png},
      {"word/NOTES.XML", "<a w:author=\"Alice\"/>"},
  });
  auto out = scrub_archive(input);
  ASSERT_TRUE(out.ok()) << out.error();
  const auto entries = entries_of(*out);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"[Content_Types].xml", "<Override PartName=\"/docProps/core.xml\"/>"},
      {"DocProps/Core.xml",
       "<cp:coreProperties><dcterms:created>1970-01-01T00:00:00Z</dcterms:created></cp:coreProperties>"},
      {"word/comments.xml", "<w:comment w:id=\"0\" w:author=\"\" w:date=\"1970-01-01T00:00:00Z\" w:initials=\"A\">"},
      {"word/media/image1.png", png},
      {"word/NOTES.XML", "<a w:author=\"Alice\"/>"},
  };
  EXPECT_EQ(entries, expected);
}

TEST(ScrubArchive, Failures) {
  using testing::RawEntry;
  const std::string good_xml = "<a/>";
  struct FailCase {
    const char* name;
    std::string input;
    std::string error;
  };
  std::string bad_local_dropped = testing::raw_zip({{"docProps/core.xml", good_xml}, {"a.xml", good_xml}});
  bad_local_dropped[2] = 9;
  const FailCase cases[] = {
      {"not an archive", "hello", "invalid Zip archive: Could not find EOCD"},
      {"damaged local header of a dropped part", bad_local_dropped, "invalid Zip archive: Invalid local file header"},
      {"invalid utf-8", testing::raw_zip({{"a.xml", "ok \xe9t\xe9"}}),
       "invalid utf-8 sequence of 1 bytes from index 3"},
      {"three-byte sequence cut", testing::raw_zip({{"a.rels", "ab\xe2\x82z"}}),
       "invalid utf-8 sequence of 2 bytes from index 2"},
      {"incomplete at the end", testing::raw_zip({{"a.xml", "ab\xe2\x82"}}),
       "incomplete utf-8 byte sequence from index 2"},
      {"encrypted", testing::raw_zip({{"a.xml", good_xml, 0, 1}}),
       "unsupported Zip archive: Password required to decrypt file"},
      {"encrypted and dropped", testing::raw_zip({{"docProps/core.xml", good_xml, 0, 1}}),
       "unsupported Zip archive: Password required to decrypt file"},
      {"bzip2", testing::raw_zip({{"a.bin", good_xml, 12}}),
       "unsupported Zip archive: Compression method not supported"},
      {"damaged data", testing::raw_zip({{"a.bin", good_xml, 0, 0, UINT32_MAX, 7}}), "Invalid checksum"},
  };
  for (const FailCase& c : cases) {
    auto r = scrub_archive(c.input);
    EXPECT_FALSE(r.ok()) << c.name;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
  // A dropped part is not read, so damage inside its data does not matter.
  auto r = scrub_archive(testing::raw_zip({{"docProps/core.xml", good_xml, 0, 0, UINT32_MAX, 7}, {"a.xml", good_xml}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(entries_of(*r).size(), 1u);
}

TEST(ScrubArchive, EmptyArchiveGivesEmptyArchive) {
  auto r = scrub_archive(testing::make_package({}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 22u);
}

}  // namespace
}  // namespace docx
