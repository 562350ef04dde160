/*
 * Builds small .docx packages in memory and compares the text that extraction gives with the exact
 * bytes expected. The helpers work from the inside out: run wraps text, para wraps runs, item adds
 * list properties, and text_of packs the body and extracts it. Most tests are tables of Case rows
 * that go through these helpers, with the row's name printed on failure. Tests that need other
 * parts, such as styles or a damaged archive, put the package together themselves.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "extract.h"
#include "support/package.h"
#include "support/raw_zip.h"

namespace docx {
namespace {

using testing::make_docx;

// A failed extraction is reported here, and "<error>" is returned so that the caller's comparison
// fails as well instead of reading a value that does not exist.
std::string text_of(const std::string& body, const std::string& numbering = "") {
  auto r = extract_text(make_docx(body, numbering));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : "<error>";
}

// The start tag carries an attribute, so these paragraphs do not exercise the bare <w:p>; that
// form has rows of its own. Properties are written only when given, ahead of the runs.
std::string para(const std::string& inner, const std::string& ppr = "") {
  return "<w:p w:rsidR=\"00A1\">" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + inner + "</w:p>";
}

// The text goes into the markup as it is, so a caller must write "&lt;" and "&amp;" where the
// document would.
std::string run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t>" + text + "</w:t></w:r>";
}

std::string spaces(size_t n) { return std::string(n, ' '); }

struct Case {
  const char* name;
  std::string body;
  std::string expected;
};

TEST(ExtractText, ParagraphsBreaksTabsAndHyphens) {
  // Each paragraph ends with one line feed, an empty one included, which gives the blank line
  // between "a" and "b". A no-break hyphen is a plain "-", while a soft hyphen comes out as " - ".
  // In the last row the en dash brings spaces of its own in addition to those already around it,
  // so two stand on each side.
  const Case cases[] = {
      {"paragraphs", para(run("One")) + para(run("Two")), "One\nTwo\n"},
      {"empty self-closing paragraph", para(run("a")) + "<w:p w:rsidR=\"1\"/>" + para(run("b")), "a\n\nb\n"},
      {"line break inside a paragraph", para("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r>"), "a\nb\n"},
      {"tab", para("<w:r><w:tab/><w:t>x</w:t></w:r>"), "\tx\n"},
      {"hyphens",
       para("<w:r><w:t>a</w:t><w:noBreakHyphen/><w:t>b</w:t><w:softHyphen/>"
            "<w:t>c</w:t></w:r>"),
       "a-b - c\n"},
      {"attribute-less paragraphs end their lines too",
       "<w:p><w:r><w:t>A</w:t></w:r></w:p><w:p><w:r><w:t>B</w:t></w:r></w:p>", "A\nB\n"},
      {"attribute-less empty paragraph", "<w:p/>" + para(run("x")), "\nx\n"},
      {"text between paragraphs joins", para(run("a")) + "loose" + para(run("b")),
       "a\nloose"
       "b\n"},
      {"entities decode after markup is gone", para(run("a &lt; b &amp;&amp; c &gt; d &quot;e&quot;")),
       "a < b && c > d \"e\"\n"},
      {"characters mapped", para(run("it\u2019s \u2013 ok \u00A9")), "it's  -  ok (C)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.expected) << c.name;
}

// Padding fills a line of 80, and the paragraph's line feed counts as one of its bytes. Ten digits
// make 11 bytes: right alignment adds 80 - 11 = 69 spaces and centring half of that, rounded down
// to 34.
TEST(ExtractText, AlignmentPadsTo80Columns) {
  const std::string right = "<w:jc w:val=\"right\"/>";
  const std::string center = "<w:jc w:val=\"center\"/>";
  // Rows near the limit pin down the rounding: centred, 79 bytes leave 1 and 1 / 2 = 0 spaces,
  // while 78 bytes leave 2 and give one space. "a&amp;b" counts 7 bytes plus the line feed, so 72
  // spaces are added although just three characters are shown. The accented letter takes two
  // bytes, so that line counts 6 and gets 74 / 2 = 37.
  const Case cases[] = {
      {"right, 11 bytes", para(run("0123456789"), right), spaces(69) + "0123456789\n"},
      {"center, 11 bytes", para(run("0123456789"), center), spaces(34) + "0123456789\n"},
      {"right, 80 bytes", para(run(std::string(79, 'r')), right), std::string(79, 'r') + "\n"},
      {"right, 79 bytes", para(run(std::string(78, 'r')), right), " " + std::string(78, 'r') + "\n"},
      {"center, 79 bytes", para(run(std::string(78, 'c')), center), std::string(78, 'c') + "\n"},
      {"center, 78 bytes", para(run(std::string(77, 'c')), center), " " + std::string(77, 'c') + "\n"},
      {"both is not padded", para(run("x"), "<w:jc w:val=\"both\"/>"), "x\n"},
      // Bytes are counted before entities are decoded and characters mapped.
      {"entity counts as written", para(run("a&amp;b"), right), spaces(72) + "a&b\n"},
      {"multi-byte counts in bytes", para(run("caf\u00E9"), center), spaces(37) + "caf\u00E9\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.expected) << c.name;
}

TEST(ExtractText, Indentation) {
  auto ind = [](const std::string& attrs) { return "<w:ind " + attrs + "/>"; };
  // One space stands for 120 units, and hanging is taken off left: (720 - 360) / 120 = 3.
  // Fractions are cut, so 720.7 / 120 gives 6. Negative values and text that is not a plain number
  // give no indentation. Huge and infinite values stop at 264 spaces, which keeps a hostile or
  // broken number from asking for an enormous string.
  const Case cases[] = {
      {"left 720 hanging 360", para(run("x"), ind("w:left=\"720\" w:hanging=\"360\"")), "   x\n"},
      {"left 360 hanging 360", para(run("x"), ind("w:left=\"360\" w:hanging=\"360\"")), "x\n"},
      {"left 1440", para(run("x"), ind("w:left=\"1440\"")), spaces(12) + "x\n"},
      {"firstLine when no left", para(run("x"), ind("w:firstLine=\"240\"")), "  x\n"},
      {"fraction", para(run("x"), ind("w:left=\"720.7\"")), spaces(6) + "x\n"},
      {"negative", para(run("x"), ind("w:left=\"-720\"")), "x\n"},
      {"not a number", para(run("x"), ind("w:left=\"nan\"")), "x\n"},
      {"garbage", para(run("x"), ind("w:left=\"12pt\"")), "x\n"},
      // Numbers no page can hold are shown as the widest indentation.
      {"huge", para(run("x"), ind("w:left=\"1e300\"")), spaces(264) + "x\n"},
      {"infinite", para(run("x"), ind("w:left=\"inf\"")), spaces(264) + "x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.expected) << c.name;
}

TEST(ExtractText, RunsFieldsLinksAndDrawings) {
  const std::string sup = "<w:vertAlign w:val=\"superscript\"/>";
  // Superscript text is put in brackets, so that a note mark does not run into the word before it.
  // A field shows its last result, "7", and not the instruction that produced it.
  const Case cases[] = {
      {"footnote reference", para(run("Note") + run("1", sup)), "Note[1]\n"},
      {"tracked deletion disappears",
       para(run("kept ") + "<w:del w:author=\"A\"><w:r><w:delText>gone</w:delText></w:r></w:del>" + run("too")),
       "kept too\n"},
      {"field instruction disappears, result stays",
       para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
            "xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r><w:fldChar "
            "w:fldCharType=\"separate\"/></w:r>" +
            run("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"),
       "7\n"},
      {"empty self-closing deleted text removes nothing else",
       para(run("a") + "<w:r><w:delText/></w:r>" + run("b")) + para("<w:r><w:delText>x</w:delText></w:r>" + run("c")),
       "ab\nc\n"},
      {"hyperlink shows its text",
       para(run("see ") + "<w:hyperlink r:id=\"rId5\" w:history=\"1\"><w:r><w:rPr><w:rStyle "
                          "w:val=\"Hyperlink\"/></w:rPr><w:t>the site</w:t></w:r></w:hyperlink>"),
       "see the site\n"},
      {"drawing with its text box disappears",
       para(run("before") +
            "<w:r><w:drawing><wp:inline distT=\"0\"><wp:extent cx=\"1\"/>"
            "<wp:docPr id=\"1\" name=\"Pic\"/><a:graphic><w:t>BOX</w:t>"
            "</a:graphic></wp:inline></w:drawing></w:r>" +
            run("after")),
       "beforeafter\n"},
      {"paragraph border", para(run("T"), "<w:pBdr><w:top w:val=\"single\"/></w:pBdr>"),
       std::string(80, '-') + "\nT\n"},
  };
  // The row with the self-closing <w:delText/> matters for span removal: taken as a start tag, it
  // would pair with the end tag in the next paragraph and swallow "b" and the line end between
  // them.
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.expected) << c.name;
}

TEST(ExtractText, Capitals) {
  const std::string caps = "<w:caps/>";
  // Upper-casing can lengthen the text, as the sharp s becomes "SS". It must also leave entity
  // names alone: "&AMP;" would no longer be decoded, since names are matched in lower case.
  // Capitals set on a paragraph mark apply to no text, so neither that empty paragraph nor the
  // next one changes.
  const Case cases[] = {
      {"upper case", para(run("Hello", caps)), "HELLO\n"},
      {"full mapping", para(run("stra\u00DFe", caps)), "STRASSE\n"},
      {"entities survive", para(run("Tom &amp; Jerry", caps)), "TOM & JERRY\n"},
      // Text written with preserved spaces is the caps run's own text, not a
      // later plain run's.
      {"preserved spaces",
       para("<w:r><w:rPr><w:caps/></w:rPr><w:t xml:space=\"preserve\">big </w:t></w:r>" + run("small")), "BIG small\n"},
      {"paragraph mark in capitals touches no other paragraph",
       para("", "<w:rPr><w:caps/></w:rPr>") + para(run("next")), "\nnext\n"},
      {"tab before the text stays", para("<w:r><w:rPr><w:caps/></w:rPr><w:tab/><w:t>x</w:t></w:r>"), "\tX\n"},
      {"superscript in capitals stays",
       para(run("a") +
            "<w:r><w:rPr><w:caps/><w:vertAlign w:val=\"superscript\"/></w:rPr>"
            "<w:t>2</w:t></w:r>" +
            run("b")),
       "a[2]b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.expected) << c.name;
}

const char* const kNumberingTemplate = R"NUM(<?xml version="1.0"?>
<w:numbering>
<w:abstractNum w:abstractNumId="0">
 <w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:ind w:left="720" w:hanging="360"/></w:lvl>
 <w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2."/><w:ind w:left="1440" w:hanging="360"/></w:lvl>
</w:abstractNum>
<w:abstractNum w:abstractNumId="1">
 <w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%1)"/><w:ind w:left="720" w:hanging="360"/></w:lvl>
</w:abstractNum>
<w:abstractNum w:abstractNumId="2">
 <w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="{F0B7}"/><w:ind w:left="360" w:hanging="360"/></w:lvl>
 <w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="{2022}"/></w:lvl>
 <w:lvl w:ilvl="2"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val=""/></w:lvl>
</w:abstractNum>
<w:abstractNum w:abstractNumId="3">
 <w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="ordinal"/><w:lvlText w:val="%1"/></w:lvl>
 <w:lvl w:ilvl="1"><w:start w:val="4"/><w:numFmt w:val="upperRoman"/><w:lvlText w:val="%2."/></w:lvl>
</w:abstractNum>
<w:abstractNum w:abstractNumId="4">
 <w:lvl w:ilvl="0"><w:start w:val="18446744073709551615"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>
 <w:lvl w:ilvl="1"><w:start w:val="18446744073709551615"/><w:numFmt w:val="upperLetter"/><w:lvlText w:val="(%1)"/><w:ind w:left="99999999999999"/></w:lvl>
 <w:lvl w:ilvl="2"><w:start w:val="2"/><w:numFmt w:val="lowerRoman"/><w:lvlText w:val="x%"/><w:ind w:left="99999999999999"/></w:lvl>
 <w:lvl w:ilvl="3"><w:start w:val="5"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%{E9}!"/><w:ind w:left="99999999999999"/></w:lvl>
</w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
<w:num w:numId="2"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="9"/></w:lvlOverride></w:num>
<w:num w:numId="3"><w:abstractNumId w:val="1"/></w:num>
<w:num w:numId="4"><w:abstractNumId w:val="2"/></w:num>
<w:num w:numId="5"><w:abstractNumId w:val="3"/></w:num>
<w:num w:numId="6"><w:abstractNumId w:val="0"/></w:num>
<w:num w:numId="18446744073709551615"><w:abstractNumId w:val="4"/></w:num>
</w:numbering>)NUM";

std::string replace_marks(std::string s) {
  const std::pair<const char*, const char*> marks[] = {{"{F0B7}", "\uF0B7"}, {"{2022}", "\u2022"}, {"{E9}", "\u00E9"}};
  for (const auto& [mark, text] : marks) {
    // Replaces until the mark is gone. This ends because no replacement text contains a mark
    // itself.
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, strlen(mark), text);
  }
  return s;
}

// Built when the program starts. The template is a constant pointer and ready before that, so the
// order of the two definitions causes no trouble.
const std::string kNumbering = replace_marks(kNumberingTemplate);

std::string item(int num_id, int level, const std::string& text) {
  return para(run(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                             std::to_string(num_id) + "\"/></w:numPr>");
}

// The same paragraph with the id as text, because the largest id in the numbering part, 2^64 - 1,
// does not fit in an int.
std::string item(const std::string& num_id, int level, const std::string& text) {
  return para(run(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" + num_id +
                             "\"/></w:numPr>");
}

TEST(ExtractText, ListNumbering) {
  const std::string big = "18446744073709551615";
  // The indentation comes from the level: (720 - 360) / 120 = 3 spaces at level 0 and (1440 - 360)
  // / 120 = 9 at level 1. "%1.%2." combines the counters of both levels, so after "10. z" the
  // first subitem is "10.1.". Counters belong to the definition, which is why list 6 goes on after
  // list 1. The third definition starts at 3, so its letters begin with "c". Counting past 2^64 -
  // 1 wraps to 0.
  const Case cases[] = {
      {"three decimal items", item(1, 0, "a") + item(1, 0, "b") + item(1, 0, "c"), "   1. a\n   2. b\n   3. c\n"},
      {"nested items", item(1, 0, "one") + item(1, 1, "sub1") + item(1, 1, "sub2") + item(1, 0, "two"),
       "   1. one\n" + spaces(9) + "1.1. sub1\n" + spaces(9) + "1.2. sub2\n   2. two\n"},
      {"instances of one definition share counters", item(1, 0, "x") + item(6, 0, "y"), "   1. x\n   2. y\n"},
      {"an instance with a start override restarts and counts on its own",
       item(1, 0, "x") + item(2, 0, "y") + item(2, 0, "z") + item(2, 1, "zz"),
       "   1. x\n   9. y\n   10. z\n" + spaces(9) + "10.1. zz\n"},
      {"counting goes on across other paragraphs", item(1, 0, "x") + para(run("between")) + item(1, 0, "y"),
       "   1. x\nbetween\n   2. y\n"},
      {"another list at the same indentation restarts at its start",
       item(1, 0, "a") + item(3, 0, "b") + item(3, 0, "c"), "   1. a\n   c) b\n   d) c\n"},
      {"bullets", item(4, 0, "sym") + item(4, 1, "dot") + item(4, 2, "empty"), "* sym\noo dot\noo empty\n"},
      {"unsupported format gets no prefix", item(5, 0, "plain"), "plain\n"},
      {"roman from the level's start", item(5, 1, "four"), "IV. four\n"},
      {"unknown list id", item(99, 0, "x"), "x\n"},
      {"undefined level", item(1, 7, "x"), "x\n"},
      {"largest start value and its wrap", item(big, 0, "max") + item(big, 0, "next"), big + ". max\n0. next\n"},
      {"letters of a huge number fall back to digits; indentation is capped",
       item(big, 0, "top") + item(big, 1, "deep"), big + ". top\n" + spaces(264) + "(" + big + ") deep\n"},
      {"placeholder at the end of the level text", item(big, 0, "t") + item(big, 2, "r"),
       big + ". t\n" + spaces(264) + "xii r\n"},
      {"placeholder before a multi-byte character", item(big, 0, "t") + item(big, 3, "m"),
       big + ". t\n" + spaces(264) + "5! m\n"},
      // A numbering element without its own id must not take a later
      // paragraph's id and the text in between with it.
      {"numbering element without id",
       para(run("keep me"), "<w:numPr><w:ilvl w:val=\"0\"/></w:numPr>") + item(1, 0, "item"), "keep me\n   1. item\n"},
  };
  // In the rows for broken level text, a "%" without a digit stands for the level's own number.
  // "x%" with 2 in lower roman gives "x" and "ii", so "xii" here does not mean twelve. In the
  // other row the two-byte character behind "%" is consumed whole, which leaves "5!" and no stray
  // byte.
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body, kNumbering), c.expected) << c.name;
}

// Without definitions the list properties add neither a label nor an indentation.
TEST(ExtractText, NoNumberingPartMeansNoPrefixes) { EXPECT_EQ(text_of(item(1, 0, "a") + item(1, 0, "b")), "a\nb\n"); }

TEST(ExtractText, ArchiveAndPartErrors) {
  // Gives the error text, or "<ok>" where extraction succeeds, so that an unexpected success shows
  // up as a readable mismatch.
  auto error_of = [](const std::string& bytes) {
    auto r = extract_text(bytes);
    return r.ok() ? std::string("<ok>") : r.error();
  };
  EXPECT_EQ(error_of(""), "invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(error_of("plain text, not an archive"), "invalid Zip archive: Could not find EOCD");
  const std::string good = make_docx(para(run("x")));
  // The end record of a Zip archive stands last and takes at least 22 bytes, so cutting 5 bytes
  // off leaves it incomplete.
  EXPECT_EQ(error_of(good.substr(0, good.size() - 5)), "invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(error_of(testing::make_package({{"word/other.xml", "<x/>"}})), "word/document.xml not found");
  // Part names are compared with their case, so "Word/Document.xml" does not count as the main
  // part.
  EXPECT_EQ(error_of(testing::make_package({{"Word/Document.xml", "<x/>"}})), "word/document.xml not found");
  EXPECT_EQ(error_of(testing::make_package({{"word/document.xml", "<w:t>\xff\xfe</w:t>"}})),
            "word/document.xml not found");
  // A damaged numbering part counts as empty.
  EXPECT_EQ(*extract_text(testing::make_package({{"word/document.xml", testing::document_xml(item(1, 0, "a"))},
                                                 {"word/numbering.xml", std::string(kNumbering) + "\xff"}})),
            "a\n");
}

TEST(ExtractText, UnfinishedIndentationTagKeepsTheRest) {
  // The complete tag becomes 720 / 120 = 6 spaces. The second one has no closing bracket, so it
  // stays as it is and no text is lost to a search for its end.
  EXPECT_EQ(passes::indentation("a<w:ind w:left=\"720\"/>b<w:ind w:left=\"720\""), "a      b<w:ind w:left=\"720\"");
}

TEST(ExtractText, XmlDeclaration) {
  using passes::drop_xml_declaration;
  // The line break behind the declaration goes with it, or the text would begin with an empty
  // line; CR LF is treated the same way.
  EXPECT_EQ(drop_xml_declaration("<?xml version=\"1.0\"?>\n<w:document/>"), "<w:document/>");
  EXPECT_EQ(drop_xml_declaration("<?xml version=\"1.0\"?>\r\n<w:document/>"), "<w:document/>");
  // Without a line break the declaration is left to the tag stripping.
  EXPECT_EQ(drop_xml_declaration("<?xml version=\"1.0\"?><a/>"), "<?xml version=\"1.0\"?><a/>");
  // Text that does not start with a declaration is returned unchanged, even if "?>" and a line
  // break come later.
  EXPECT_EQ(drop_xml_declaration("<a/>?>\nrest"), "<a/>?>\nrest");
}

// Like text_of, but the caller supplies the parts, which makes room for styles, odd numbering
// parts or a main part with its own first bytes.
std::string text_of_parts(const testing::Parts& parts) {
  auto r = extract_text(testing::make_package(parts));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : "<error>";
}

TEST(ExtractText, ByteOrderMarkIsNoText) {
  // These three bytes are U+FEFF in UTF-8. In front of the markup they must neither show up in the
  // text nor hide the declaration behind them.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string body = para(run("Text"));
  // With the declaration on its own line, on the same line, and without one.
  for (const std::string& xml :
       {testing::document_xml(body), "<?xml version=\"1.0\"?><w:document><w:body>" + body + "</w:body></w:document>",
        "<w:document><w:body>" + body + "</w:body></w:document>"}) {
    EXPECT_EQ(text_of_parts({{"word/document.xml", bom + xml}}), "Text\n") << xml;
  }
  // Nor one that stands at the start of the first run's text; one inside
  // the text stays.
  EXPECT_EQ(text_of(para(run(bom + "Text" + bom))), "Text" + bom + "\n");
}

TEST(ExtractText, SourceOfATrackedMoveGoesLikeDeletedText) {
  // As a word processor writes a moved sentence and a moved paragraph.
  const std::string attrs = " w:author=\"A\" w:date=\"2024-05-01T10:00:00Z\"";
  // Three paragraphs cover the forms a move takes. The first has a moved run between start and end
  // tags, which must vanish. The second has self-closing moveFrom elements, in the paragraph mark
  // and between runs; these open no span, so "Plain text." has to stay whole. The third is the
  // destination, and its text is kept. The range markers begin with the same letters as moveFrom,
  // so tag names must be compared in full.
  const std::string body =
      para("<w:moveFromRangeStart w:id=\"1\"" + attrs + " w:name=\"move1\"/><w:moveFrom w:id=\"2\"" + attrs + ">" +
           run("Moved away. ") + "</w:moveFrom><w:moveFromRangeEnd w:id=\"1\"/>" + run("Stays.")) +
      para("<w:moveFromRangeStart w:id=\"3\"" + attrs + " w:name=\"move2\"/>" + run("Plain ") +
               "<w:moveFrom w:id=\"4\"" + attrs + "/><w:moveFromRangeEnd w:id=\"3\"/>" + run("text."),
           "<w:rPr><w:moveFrom w:id=\"5\"" + attrs + "/></w:rPr>") +
      para(run("Start. ") + "<w:moveToRangeStart w:id=\"6\"" + attrs + " w:name=\"move1\"/><w:moveTo w:id=\"7\"" +
           attrs + ">" + run("Moved away.") + "</w:moveTo><w:moveToRangeEnd w:id=\"6\"/>");
  EXPECT_EQ(text_of(body), "Stays.\nPlain text.\nStart. Moved away.\n");
}

TEST(ExtractText, OtherSpellingsOfTheSameMarkup) {
  // The same element can be written with other quotes, spaces, line breaks or a separate end tag,
  // and the result must not depend on it. Some rows guard against reading too much into a name:
  // <w:tab> inside <w:tabs> defines a stop and is no tab, "0" turns capitals off, and superscript
  // on the paragraph mark puts no brackets around the text. A ">" inside quotes does not end the
  // tag; otherwise part of the attribute would come out as text.
  const Case cases[] = {
      {"superscript, space before the end",
       para(run("m") + "<w:r><w:rPr><w:vertAlign w:val=\"superscript\" /></w:rPr><w:t>2</w:t></w:r>"), "m[2]\n"},
      {"superscript with an end tag",
       para(run("m") + "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"></w:vertAlign></w:rPr><w:t>2</w:t></w:r>"),
       "m[2]\n"},
      {"superscript text with preserved spaces",
       para(run("m") +
            "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t xml:space=\"preserve\">2</w:t></w:r>"),
       "m[2]\n"},
      {"superscript in single quotes",
       para(run("m") + "<w:r><w:rPr><w:vertAlign w:val='superscript'/></w:rPr><w:t>2</w:t></w:r>"), "m[2]\n"},
      {"superscript followed by other run properties",
       para(run("m") +
            "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/><w:lang w:val=\"en-GB\"/></w:rPr><w:t>2</w:t></w:r>"),
       "m[2]\n"},
      {"superscript of the paragraph mark only", para(run("m2"), "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"),
       "m2\n"},
      {"tab, line break and hyphens spelled out",
       para("<w:r><w:tab /><w:t>a</w:t><w:br></w:br><w:t>b</w:t><w:noBreakHyphen></w:noBreakHyphen>"
            "<w:t>c</w:t><w:br w:type=\"textWrapping\"/><w:t>d</w:t></w:r>"),
       "\ta\nb-c\nd\n"},
      {"a tab stop is no tab", para(run("x"), "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs>"), "x\n"},
      {"capitals on and off",
       para(run("on", "<w:caps w:val=\"true\"/>") + run(" off", "<w:caps w:val=\"0\"/>") +
            run(" spaced", "<w:caps />")),
       "ON off SPACED\n"},
      {"alignment in single quotes", para(run("0123456789"), "<w:jc w:val='right'/>"), spaces(69) + "0123456789\n"},
      {"attributes on several lines", "<w:p\n  w:rsidR=\"1\"\n><w:r><w:t>x</w:t></w:r></w:p\n>", "x\n"},
      {"a greater-than sign in an attribute value", para(run("x"), "<w:pStyle w:val=\"a>b\"/>"), "x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.expected) << c.name;
}

TEST(ExtractText, WhiteSpaceBetweenTagsIsNoText) {
  // Indented markup, as a formatting tool would write it. The line breaks and spaces between
  // elements must vanish, while white space inside <w:t> belongs to the text.
  const std::string pretty = R"(
    <w:p w:rsidR="1">
      <w:pPr>
        <w:jc w:val="left"/>
      </w:pPr>
      <w:r>
        <w:t>G</w:t>
      </w:r>
      <w:r>
        <w:rPr>
          <w:b/>
        </w:rPr>
        <w:t>ood</w:t>
      </w:r>
      <w:r>
        <w:t xml:space="preserve"> </w:t>
      </w:r>
      <w:r>
        <w:tab/>
        <w:t xml:space="preserve">two  words </w:t>
      </w:r>
    </w:p>
    <w:p w:rsidR="2">
      <w:r>
        <w:t>Next</w:t>
      </w:r>
    </w:p>
  )";
  // "G" and "ood" join because just markup lies between their runs. The single space, the tab, the
  // double space and the space before the line end all come from inside the runs and are kept.
  EXPECT_EQ(text_of(pretty), "Good \ttwo  words \nNext\n");
}

TEST(ExtractText, NumberingFromStylesAndOverrides) {
  // Lists 11 to 16 use one definition and differ only in their start override. The second
  // definition links its levels to heading styles through <w:pStyle>, so that a style can find its
  // level there. No level here sets an indentation, so the expected labels start at the margin.
  const std::string numbering = R"X(<w:numbering>
<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>
<w:abstractNum w:abstractNumId="1">
 <w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="upperRoman"/><w:pStyle w:val="Heading1"/><w:lvlText w:val="%1."/></w:lvl>
 <w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:pStyle w:val="Heading2"/><w:lvlText w:val="%2)"/></w:lvl>
</w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>
<w:num w:numId="11"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/></w:lvlOverride></w:num>
<w:num w:numId="12"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="2"/></w:lvlOverride></w:num>
<w:num w:numId="13"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="3"/></w:lvlOverride></w:num>
<w:num w:numId="14"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="4"/></w:lvlOverride></w:num>
<w:num w:numId="15"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num>
<w:num w:numId="16"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="6"/></w:lvlOverride></w:num>
</w:numbering>)X";
  // MyList has no numbering of its own and inherits it from ListNumber. Unnumbered switches the
  // inherited list off with numId 0. Heading1 names a list but no level, and the character style
  // names a list that must have no effect on paragraphs.
  const std::string styles = R"X(<w:styles>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="ListNumber"><w:basedOn w:val="Normal"/><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="MyList"><w:basedOn w:val="ListNumber"/></w:style>
<w:style w:type="paragraph" w:styleId="Unnumbered"><w:basedOn w:val="ListNumber"/><w:pPr><w:numPr><w:numId w:val="0"/></w:numPr></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:pPr><w:numPr><w:numId w:val="2"/></w:numPr></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:basedOn w:val="Heading1"/><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="2"/></w:numPr></w:pPr></w:style>
<w:style w:type="character" w:styleId="ListNumberChar"><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>
</w:styles>)X";
  // Extra properties follow the style reference, so a row can give a paragraph both a style and
  // numbering of its own.
  auto styled = [](const std::string& style, const std::string& text, const std::string& more = "") {
    return para(run(text), "<w:pStyle w:val=\"" + style + "\"/>" + more);
  };
  auto own = [](int num_id, const std::string& text) {
    return para(run(text),
                "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(num_id) + "\"/></w:numPr>");
  };
  // In the style rows all numbered paragraphs share one counter, so "two" still gets 2 after two
  // paragraphs that were switched off. Heading1 takes level 0 from the link in the numbering part,
  // and Heading2 names level 1. The subitems run "a)" and "b)", and the next heading goes on with
  // "II.". In the last row the list stands inside the record of former properties, so the
  // paragraph counts as unnumbered.
  const Case cases[] = {
      {"six one-item lists with start overrides 1 to 6",
       own(11, "a") + own(12, "b") + own(13, "c") + own(14, "d") + own(15, "e") + own(16, "f"),
       "1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n"},
      {"numbering from the style and the style it is based on",
       styled("ListNumber", "one") + styled("MyList", "two") + styled("ListNumber", "three"),
       "1. one\n2. two\n3. three\n"},
      {"the paragraph's own numbering wins",
       styled("ListNumber", "one") +
           styled("ListNumber", "own", "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>"),
       "1. one\nI. own\n"},
      {"numId 0 switches numbering off, in the paragraph or in a style",
       styled("ListNumber", "one") + styled("ListNumber", "off", "<w:numPr><w:numId w:val=\"0\"/></w:numPr>") +
           styled("Unnumbered", "off too") + styled("ListNumber", "two"),
       "1. one\noff\noff too\n2. two\n"},
      {"a style without a level takes the level linked to it",
       styled("Heading1", "Intro") + styled("Heading2", "Part") + styled("Heading2", "Part") +
           styled("Heading1", "End"),
       "I. Intro\na) Part\nb) Part\nII. End\n"},
      {"unstyled paragraphs and character styles get no number",
       para(run("plain")) + styled("ListNumberChar", "char") + styled("Missing", "missing"), "plain\nchar\nmissing\n"},
      {"numbering properties written over several lines",
       para(run("x"), "<w:numPr>\n  <w:numId w:val=\"1\" />\n  <w:ilvl w:val='0'/>\n</w:numPr>"), "1. x\n"},
      {"earlier numbering kept by a tracked change is not used",
       para(
           run("x"),
           "<w:pPrChange w:id=\"1\"><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:pPrChange>"),
       "x\n"},
  };
  for (const Case& c : cases) {
    // Styles are a separate part, so the package is built from its parts here rather than through
    // text_of.
    EXPECT_EQ(text_of_parts({{"word/document.xml", testing::document_xml(c.body)},
                             {"word/numbering.xml", numbering},
                             {"word/styles.xml", styles}}),
              c.expected)
        << c.name;
  }
}

TEST(ExtractText, InflatedMainPartAboveTheBoundIsRefused) {
  // 4 MiB of spaces deflate to a few KiB; the central directory declares
  // more than the bound, so nothing is inflated or allocated.
  const std::string plain = testing::document_xml(para(run("x"))) + std::string(4u << 20, ' ');
  const std::string deflated = testing::deflate_raw(plain);
  // Changes just the declared size and keeps the compressed data the same, so differing results
  // can be traced to the declaration.
  auto error_of = [&](uint32_t declared) {
    auto r = extract_text(testing::raw_zip({{"word/document.xml", deflated, 8, 0, declared, 0, plain}}));
    return r.ok() ? "<ok>" : r.error();
  };
  // The true size, a little over 4 MiB, passes, which shows that the stream itself is sound and
  // that the refusals below come from the declared size.
  EXPECT_EQ(error_of(static_cast<uint32_t>(plain.size())), "<ok>");
  EXPECT_EQ(error_of(static_cast<uint32_t>(kMaxInflatedSize + 1)),
            "word/document.xml too large: over 512 MiB inflated");
  // 0xFFFFFFFE is the largest size a 32-bit field can state directly, since Zip reserves
  // 0xFFFFFFFF to point to a 64-bit field.
  EXPECT_EQ(error_of(0xFFFFFFFEu), "word/document.xml too large: over 512 MiB inflated");
  // Declaring less than the stream holds stops the inflation there: damage.
  EXPECT_EQ(error_of(100), "word/document.xml not found");
}

}  // namespace
}  // namespace docx
