/*
 * Checks how identifying data is taken out of a document package, first on single strings and then
 * on whole archives. The rewrite tests run tables of input and expected text through functions
 * that edit a string in place, and many rows expect no change, which fixes the limits of each
 * rule. The archive tests build a zip in memory, pass it to scrub_archive and read the result back
 * with entries_of, so they see names, contents and order together. Failing archives are compared
 * by their exact error text, which makes those messages part of the tested behaviour.
 */
#include <gtest/gtest.h>

#include "scrub.h"
#include "support/package.h"
#include "support/raw_zip.h"
#include "zip_archive.h"

namespace docx {
namespace {

// Text before and after a rewrite. A row with the same text on both sides states that the rewrite
// must leave it alone.
struct Case {
  const char* in;
  const char* out;
};

// Only the exact opening tag counts: one with an attribute and a self-closing one both stay. An
// element that is never closed stays as well, but complete ones before it are still removed, as
// the third row shows.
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

// The value is emptied while the quotes, the spacing and the attribute itself remain, so the
// markup keeps its form. A value ends at the same kind of quote that opened it, which is why the
// double quotes inside 'Jane "JR" Roe' do not cut it short. The xw:author row shows that a longer
// attribute name ending in the searched one is matched too.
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
      // The other spellings XML allows: white space around "=", single quotes.
      {"<w:ins w:id=\"1\" w:author = \"Jane Roe\" w:date=\"x\">", "<w:ins w:id=\"1\" w:author = \"\" w:date=\"x\">"},
      {"<w:ins w:author\n=\t'Jane \"JR\" Roe'/>", "<w:ins w:author\n=\t''/>"},
      // Only attributes: running text and other attributes' values stay.
      {"<w:t>w:author=\"Jane\" wrote it</w:t>", "<w:t>w:author=\"Jane\" wrote it</w:t>"},
      {"<a title='w:author=\"Jane\"' w:author='B'/>", "<a title='w:author=\"Jane\"' w:author=''/>"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    replace_attribute_values(t, "w:author", "");
    EXPECT_EQ(t, c.out) << c.in;
  }
}

// Here scrub_text applies several rewrites in one call, so a row can change in more than one way:
// the single-quoted comment loses its author and initials and also has its date reset. The last
// row shows w15:val zeroed where it holds a GUID and kept where it holds "hidden".
TEST(ScrubRewrites, ReviewersLoseNamesInitialsAndSignInIds) {
  const Case cases[] = {
      {"<w15:person w15:author=\"Ingrid V\"><w15:presenceInfo w15:providerId=\"AD\" "
       "w15:userId=\"S::ingrid@contoso.com::5f2c\"/></w15:person>",
       "<w15:person w15:author=\"\"><w15:presenceInfo w15:providerId=\"\" w15:userId=\"\"/></w15:person>"},
      {"<w:comment w:id=\"0\" w:author=\"Ingrid V\" w:initials=\"IV\">",
       "<w:comment w:id=\"0\" w:author=\"\" w:initials=\"\">"},
      // Content stays, also where it reads like one of those attributes.
      {"<w:t>w15:author=\"</w:t><w:t>Ingrid V</w:t>", "<w:t>w15:author=\"</w:t><w:t>Ingrid V</w:t>"},
      // The full name and address the people part keeps beside the name.
      {"<w15:person w15:author=\"Jane Roe\" w15:contact=\"Jane Roe &lt;jane.roe@corp.example&gt;\"/>",
       "<w15:person w15:author=\"\" w15:contact=\"\"/>"},
      // Single quotes and white space around "=", as any XML writer may put them.
      {"<w15:person w15:author='Jane Roe' w15:contact = 'jane.roe@corp.example'><w15:presenceInfo "
       "w15:providerId='AD' w15:userId='S::jane.roe@corp.example::5f2c'/></w15:person>",
       "<w15:person w15:author='' w15:contact = ''><w15:presenceInfo w15:providerId='' "
       "w15:userId=''/></w15:person>"},
      {"<w:comment w:id='0' w:author = 'Jane Roe' w:initials='JR' w:date='2024-03-15T09:12:00Z'>",
       "<w:comment w:id='0' w:author = '' w:initials='' w:date='1970-01-01T00:00:00Z'>"},
      {"<w15:docId w15:val='{5A3B1C2D-0000-4000-8000-ABCDEFabcdef}'/><w15:appearance w15:val = 'hidden'/>",
       "<w15:docId w15:val='{00000000-0000-0000-0000-000000000000}'/><w15:appearance w15:val = 'hidden'/>"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    scrub_text(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST(ScrubRewrites, AttachedTemplateKeepsItsFileNameOnly) {
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/attachedTemplate";
  const Case targets[] = {
      {R"(file:///C:\Users\ivasquez\AppData\Roaming\Microsoft\Templates\Normal.dotm)", "Normal.dotm"},
      {R"(C:\Users\ivasquez\Documents\Report.dotx)", "Report.dotx"},
      {"/home/ivasquez/Templates/Letter.dotx", "Letter.dotx"},
      {R"(\\fileserver\teams\ivasquez\Memo.dotx)", "Memo.dotx"},
      {"file:///C:%5CUsers%5Civasquez%5CNormal.dotm", "Normal.dotm"},
      {"file:///home%2fivasquez%2FMy%20Letter.dotx", "My%20Letter.dotx"},
      {"https://contoso.sharepoint.com/sites/ivasquez/Shared%20Documents/Brief.dotx", "Brief.dotx"},
      // The classic Mac form, where ":" separates the folders.
      {"Macintosh%20HD:Users:jroe:Library:Templates:My.dotx", "My.dotx"},
      {"file:///Macintosh%20HD:Users:jroe:Library:Application%20Support:Normal.dotm", "Normal.dotm"},
      {"Macintosh%20HD%3AUsers%3Ajroe%3AMy.dotx", "My.dotx"},
      {"Normal.dotm", "Normal.dotm"},
  };
  for (const Case& c : targets) {
    // Input and expected text come from the same builder, so they can differ in the Target value
    // and nowhere else.
    const auto rel = [&](std::string_view target) {
      return "<Relationship Id=\"rId1\" Type=\"" + type + "\" Target=\"" + std::string(target) +
             "\" TargetMode=\"External\"/>";
    };
    std::string t = "<Relationships>" + rel(c.in) + "</Relationships>";
    shorten_template_targets(t);
    EXPECT_EQ(t, "<Relationships>" + rel(c.out) + "</Relationships>") << c.in;
  }
  // Other spellings of the same element, and the relationships around it.
  const std::string hyperlink =
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "hyperlink\" Target=\"file:///C:\\Users\\ivasquez\\notes.docx\" TargetMode=\"External\"/>";
  // Target stands before Type here, so the element has to be read to its end before its kind is
  // known. The hyperlinks on both sides also point to a local path and must stay, because only the
  // relationship type selects what is shortened.
  std::string t = "<Relationships>" + hyperlink + "\n<Relationship Target = 'C:\\Users\\x\\A.dotm' Id='rId3' Type='" +
                  type + "'></Relationship>" + hyperlink + "</Relationships>";
  shorten_template_targets(t);
  EXPECT_EQ(t, "<Relationships>" + hyperlink + "\n<Relationship Target = 'A.dotm' Id='rId3' Type='" + type +
                   "'></Relationship>" + hyperlink + "</Relationships>");
}

TEST(ScrubRewrites, ReferencesToDroppedPartsGo) {
  // This list belongs to the test and leaves out docMetadata/LabelInfo.xml, so the reference to
  // that part is expected to stay in the first case.
  const std::vector<std::string> dropped = {"docProps/core.xml", "docProps/app.xml", "docProps/custom.xml"};
  // The entry name is part of the case because it decides how the text is treated: as content
  // types, as relationships or not at all. For relationships it also gives the folder that
  // relative targets start from.
  struct RefCase {
    const char* entry;
    std::string in;
    std::string out;
  };
  const std::string ct = "application/vnd.openxmlformats-package.core-properties+xml";
  const RefCase cases[] = {
      {"[Content_Types].xml",
       "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" ContentType=\"d\"/>"
       "<Override PartName=\"/docProps/core.xml\" ContentType=\"" +
           ct +
           "\"/>\n"
           "<Override ContentType='c' PartName='/docProps/custom.xml'></Override >"
           "<Override PartName=\"/DOCPROPS/APP.XML\" ContentType=\"a\" />"
           // A kept entry whose name differs only in case keeps its own.
           "<Override PartName=\"/DocProps/Core.xml\" ContentType=\"k\"/>"
           "<Override PartName=\"/docMetadata/LabelInfo.xml\" ContentType=\"l\"/></Types>",
       "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" ContentType=\"d\"/>\n"
       "<Override PartName=\"/DocProps/Core.xml\" ContentType=\"k\"/>"
       "<Override PartName=\"/docMetadata/LabelInfo.xml\" ContentType=\"l\"/></Types>"},
      {"_rels/.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"t/officeDocument\" Target=\"word/document.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"t/core-properties\" Target=\"docProps/core.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"t/extended-properties\" Target=\"/docProps/app.xml\"/>"
       "<Relationship Id=\"rId4\" Type=\"t/custom-properties\" Target=\"./docProps/custom.xml\"/>"
       "<Relationship Id=\"rId5\" Type=\"t/thumbnail\" Target=\"docProps/thumbnail.jpeg\"/>"
       "<Relationship Id=\"rId6\" Type=\"t/hyperlink\" Target=\"docProps/core.xml\" TargetMode=\"External\"/>"
       "</Relationships>",
       "<Relationships><Relationship Id=\"rId1\" Type=\"t/officeDocument\" Target=\"word/document.xml\"/>"
       "<Relationship Id=\"rId5\" Type=\"t/thumbnail\" Target=\"docProps/thumbnail.jpeg\"/>"
       "<Relationship Id=\"rId6\" Type=\"t/hyperlink\" Target=\"docProps/core.xml\" TargetMode=\"External\"/>"
       "</Relationships>"},
      // Targets start from the folder of the part the relationships belong to.
      {"word/_rels/document.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Target=\"../docProps/custom.xml\"/>"
       "<Relationship Id=\"rId2\" Target=\"docProps/custom.xml\"/></Relationships>",
       "<Relationships><Relationship Id=\"rId2\" Target=\"docProps/custom.xml\"/></Relationships>"},
      // Only the content types and relationships parts are edited.
      {"word/document.xml", "<w:t><Override PartName=\"/docProps/core.xml\"/></w:t>",
       "<w:t><Override PartName=\"/docProps/core.xml\"/></w:t>"},
      // Not well-formed: left as it is.
      {"_rels/.rels", "<Relationship Target=\"docProps/core.xml\"><Relationship Target=\"docProps/app.xml",
       "<Relationship Target=\"docProps/core.xml\"><Relationship Target=\"docProps/app.xml"},
  };
  for (const RefCase& c : cases) {
    std::string t = c.in;
    // The last argument names the entries that remain in the archive. Part names are compared
    // without regard to case, so "/DOCPROPS/APP.XML" goes, but "/DocProps/Core.xml" stays because
    // an entry with exactly that spelling is kept. In the document's own relationships,
    // "../docProps/custom.xml" resolves to the dropped docProps/custom.xml, while
    // "docProps/custom.xml" resolves to a part under word/ and stays.
    remove_references(t, c.entry, dropped, {"DocProps/Core.xml"});
    EXPECT_EQ(t, c.out) << c.entry << ": " << c.in;
  }
  // Nothing dropped, nothing to remove.
  std::string rels = "<Relationship Target=\"docProps/core.xml\"/>";
  remove_references(rels, "_rels/.rels", {}, {"docProps/core.xml"});
  EXPECT_EQ(rels, "<Relationship Target=\"docProps/core.xml\"/>");
}

// A value is replaced only if it has the full GUID form in braces, with hex digits of either case.
// One wrong character is enough to keep it: the last row ends in "Z" and stays unchanged.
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
  // Unlike replace_guid_values, replace_attribute_values does not look at the old value: both the
  // short "72f988bf-86f1" and the empty siteId become the zero GUID.
  std::string site = "<clbl:label id=\"x\" siteId=\"72f988bf-86f1\" siteId=\"\"/>";
  replace_attribute_values(site, "siteId", kZeroGuid);
  EXPECT_EQ(site, "<clbl:label id=\"x\" siteId=\"" + zero + "\" siteId=\"" + zero + "\"/>");
}

// A timestamp is recognised by its shape of 20 characters ending in "Z", wherever it stands in the
// text. The digits are not checked as a date, so "9999-99-99T99:99:99Z" is reset too, while a
// fraction of a second, an offset or a missing "Z" keeps the text as it is. The new value has the
// same length, and two stamps back to back are both reset.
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

// Both checks are case-sensitive, and a text entry needs the dot before its extension. An entry
// such as DocProps/Core.xml is therefore not dropped; as a text entry it has its contents
// rewritten instead.
TEST(ScrubRewrites, EntryKinds) {
  EXPECT_TRUE(is_text_entry("word/document.xml"));
  EXPECT_TRUE(is_text_entry("_rels/.rels"));
  EXPECT_FALSE(is_text_entry("word/DOCUMENT.XML"));
  EXPECT_FALSE(is_text_entry("word/media/image1.png"));
  EXPECT_FALSE(is_text_entry("xml"));
  EXPECT_TRUE(is_dropped_entry("docProps/core.xml"));
  EXPECT_TRUE(is_dropped_entry("docProps/app.xml"));
  EXPECT_TRUE(is_dropped_entry("docMetadata/LabelInfo.xml"));
  EXPECT_TRUE(is_dropped_entry("docProps/custom.xml"));
  EXPECT_FALSE(is_dropped_entry("DocProps/Core.xml"));
  EXPECT_FALSE(is_dropped_entry("docProps/thumbnail.jpeg"));
}

// Lists name and content of each entry in archive order. The check on open is an EXPECT because
// ASSERT macros need a function that returns void; the early return then hands back an empty list
// instead of using a reader that does not exist.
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
  // The byte 0x89 cannot start a UTF-8 sequence, so this entry only comes through if it is copied
  // as bytes and never decoded as text.
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(300, '\0');
  // The archive holds docProps/core.xml and DocProps/Core.xml side by side: the first is dropped,
  // the second is kept and rewritten. Their Override elements must be told apart in the same way.
  const std::string input = testing::raw_zip({
      {"[Content_Types].xml",
       "<Types><Override PartName=\"/docProps/core.xml\"/><Override PartName=\"/DocProps/Core.xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships><Relationship Target=\"docProps/custom.xml\"/><Relationship Target=\"docProps/app.xml\"/>"
       "<Relationship Target=\"word/document.xml\"/></Relationships>"},
      {"docProps/core.xml", "<dc:creator>Alice</dc:creator>"},
      {"docProps/custom.xml", "<vt:lpwstr>C:\\Users\\alice\\old.docx</vt:lpwstr>"},
      {"docProps/app.xml", "<Company>ACME</Company>"},
      {"docMetadata/LabelInfo.xml", "<clbl:label siteId=\"s\"/>"},
      {"DocProps/Core.xml",
       "<cp:coreProperties><dc:creator>Alice</dc:creator><cp:lastModifiedBy>Bob</cp:lastModifiedBy>"
       "<dcterms:created>2024-03-15T09:12:00Z</dcterms:created></cp:coreProperties>"},
      {"word/comments.xml",
       "<w:comment w:id=\"0\" w:author=\"Alice\" w:date=\"2024-03-15T09:12:00Z\" w:initials=\"A\">"},
      {"word/people.xml",
       "<w15:people><w15:person w15:author='Alice Roe' w15:contact='Alice Roe &lt;alice@corp.example&gt;'>"
       "<w15:presenceInfo w15:providerId = 'AD' w15:userId = 'S::alice@corp.example::5f2c'/></w15:person>"
       "</w15:people>"},
      {"word/_rels/settings.xml.rels",
       "<Relationships><Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
       "relationships/attachedTemplate' Target='Macintosh%20HD:Users:alice:Library:Templates:My.dotx' "
       "TargetMode='External'/></Relationships>"},
      {"word/media/image1.png", png},
      {"word/NOTES.XML", "<a w:author=\"Alice\"/>"},
  });
  auto out = scrub_archive(input);
  ASSERT_TRUE(out.ok()) << out.error();
  const auto entries = entries_of(*out);
  // Twelve entries go in and eight come out, in their old order. The kept core part loses its
  // creator and lastModifiedBy elements whole, while its creation date is only reset. NOTES.XML
  // still names its author because its upper-case extension does not make it a text entry.
  const std::vector<std::pair<std::string, std::string>> expected = {
      // References to the parts left out go with them.
      {"[Content_Types].xml", "<Types><Override PartName=\"/DocProps/Core.xml\"/></Types>"},
      {"_rels/.rels", "<Relationships><Relationship Target=\"word/document.xml\"/></Relationships>"},
      {"DocProps/Core.xml",
       "<cp:coreProperties><dcterms:created>1970-01-01T00:00:00Z</dcterms:created></cp:coreProperties>"},
      {"word/comments.xml", "<w:comment w:id=\"0\" w:author=\"\" w:date=\"1970-01-01T00:00:00Z\" w:initials=\"\">"},
      {"word/people.xml",
       "<w15:people><w15:person w15:author='' w15:contact=''>"
       "<w15:presenceInfo w15:providerId = '' w15:userId = ''/></w15:person></w15:people>"},
      {"word/_rels/settings.xml.rels",
       "<Relationships><Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
       "relationships/attachedTemplate' Target='My.dotx' TargetMode='External'/></Relationships>"},
      {"word/media/image1.png", png},
      {"word/NOTES.XML", "<a w:author=\"Alice\"/>"},
  };
  EXPECT_EQ(entries, expected);
}

// Each kind of failure is matched with its full message. Entries that are merely copied can fail
// as well: the two a.bin rows hold no text to rewrite, yet an unsupported compression method or a
// wrong checksum still stops the run.
TEST(ScrubArchive, Failures) {
  using testing::RawEntry;
  const std::string good_xml = "<a/>";
  struct FailCase {
    const char* name;
    std::string input;
    std::string error;
  };
  std::string bad_local_dropped = testing::raw_zip({{"docProps/core.xml", good_xml}, {"a.xml", good_xml}});
  // Byte 2 lies in the four-byte signature "PK\3\4" that opens the first local header, and that
  // header belongs to the part to be dropped. Leaving a part out does not spare its header from
  // being checked.
  bad_local_dropped[2] = 9;
  // In the zip format, method 12 is bzip2 and the lowest flag bit marks encryption, hence the 12
  // and the 1 in those rows. For the UTF-8 rows, 0xE9 at index 3 needs a continuation byte but is
  // followed by "t", so one byte is invalid. 0xE2 0x82 begins a three-byte character: with "z"
  // next it is invalid for two bytes, and at the end of the text it is reported as incomplete.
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
    // EXPECT_FALSE lets the loop go on after an unexpected success, so the message is compared
    // only when there is one.
    if (!r.ok()) {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
  // A dropped part is not read, so damage inside its data does not matter.
  auto r = scrub_archive(testing::raw_zip({{"docProps/core.xml", good_xml, 0, 0, UINT32_MAX, 7}, {"a.xml", good_xml}}));
  // The dropped part carries the same odd values that give "Invalid checksum" in the table above,
  // yet the run succeeds and only a.xml is left.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(entries_of(*r).size(), 1u);
}

TEST(ScrubArchive, EmptyArchiveGivesEmptyArchive) {
  auto r = scrub_archive(testing::make_package({}));
  ASSERT_TRUE(r.ok());
  // 22 bytes is the size of a zip end-of-central-directory record without a comment, which is all
  // that an archive with no entries contains.
  EXPECT_EQ(r->size(), 22u);
}

}  // namespace
}  // namespace docx
