#include <gtest/gtest.h>

#include "numbering.h"

namespace docx {
namespace {

std::string lvl(int ilvl, const std::string& start, const std::string& fmt, const std::string& text,
                const std::string& ind = "") {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\">" +
         (start.empty() ? "" : "<w:start w:val=\"" + start + "\"/>") +
         (fmt.empty() ? "" : "<w:numFmt w:val=\"" + fmt + "\"/>") +
         (text == "-" ? "" : "<w:lvlText w:val=\"" + text + "\"/>") + ind + "</w:lvl>";
}

std::string abstract(int id, const std::string& levels) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + levels + "</w:abstractNum>";
}

TEST(ParseNumbering, LevelsAndInstances) {
  const std::string xml =
      abstract(0, lvl(0, "1", "decimal", "%1.", "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>") +
                      lvl(1, "", "decimal", "%2.") +   // no start: skipped
                      lvl(2, "1", "", "%3.") +         // no format: skipped
                      lvl(3, "1", "decimal", "-") +    // no level text: skipped
                      lvl(4, "1", "ordinal", "%5.") +  // unsupported format: skipped
                      lvl(5, "+7", "upperLetter", "(%6)")) +
      abstract(0, lvl(5, "2", "lowerRoman", "%6]")) +  // same key: replaces
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"4\"></w:num>"  // takes the next instance's abstract id
      "<w:num w:numId=\"9\"><w:abstractNumId w:val=\"1\"/></w:num>";
  const NumberingTables t = parse_numbering(xml);
  ASSERT_EQ(t.levels.count("0:0"), 1u);
  EXPECT_EQ(t.levels.at("0:0").level_text, "%1.");
  EXPECT_EQ(t.levels.at("0:0").indent, 3u);
  EXPECT_EQ(t.levels.at("0:0").left, 720u);
  for (const char* skipped : {"0:1", "0:2", "0:3", "0:4"}) EXPECT_EQ(t.levels.count(skipped), 0u);
  ASSERT_EQ(t.levels.count("0:5"), 1u);
  EXPECT_EQ(t.levels.at("0:5").format, NumberFormat::LowerRoman);
  EXPECT_EQ(t.levels.at("0:5").start, 2u);
  EXPECT_EQ(t.instances.at(3), 0u);
  EXPECT_EQ(t.instances.at(4), 1u);
  EXPECT_EQ(t.instances.at(9), 1u);
  EXPECT_EQ(t.instances.count(5), 0u);
}

TEST(ParseNumbering, UnclosedDefinitionRunsToTheNextClosingTag) {
  const std::string xml = abstract(0, lvl(0, "1", "decimal", "%1.")) + "<w:abstractNum w:abstractNumId=\"1\">" +
                          lvl(0, "1", "decimal", "%1.") + abstract(2, lvl(0, "1", "decimal", "%1."));
  const NumberingTables t = parse_numbering(xml);
  EXPECT_EQ(t.levels.count("0:0"), 1u);
  // The unclosed definition runs to the next closing tag and takes the
  // following definition's level as its own.
  EXPECT_EQ(t.levels.count("1:0"), 1u);
  EXPECT_EQ(t.levels.count("2:0"), 0u);
}

TEST(FillLevelText, RightToLeftWithAncestors) {
  ListCounters c;
  EXPECT_EQ(c.advance(720, "0:0", 1), 1u);
  EXPECT_EQ(c.advance(1440, "0:1", 4), 4u);
  EXPECT_EQ(c.advance(2160, "0:2", 1), 1u);  // depth 4: counters 0, 1, 4, 1
  struct Case {
    const char* text;
    const char* filled;
  };
  const Case cases[] = {
      {"%3.", "N."},
      {"%1.%2.%3.", "1.4.N."},
      {"%9-%9", "4-N"},                    // whatever digit follows each "%"
      {"%1.%1.%1.%1.%1.", "%1.0.1.4.N."},  // placeholders left when the stack runs out
      {"no placeholder", "no placeholder"},
      {"%", "N"},
      {"%%1", "4"},  // the second fill takes the first byte of the first
      {"", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(fill_level_text(k.text, "N", c), k.filled) << k.text;
}

TEST(ListCounters, DeeperShallowerAndOtherLists) {
  ListCounters c;
  EXPECT_EQ(c.advance(720, "a:0", 1), 1u);
  EXPECT_EQ(c.advance(720, "a:0", 1), 2u);
  EXPECT_EQ(c.advance(1440, "a:1", 1), 1u);
  EXPECT_EQ(c.advance(1440, "a:1", 1), 2u);
  EXPECT_EQ(c.advance(720, "a:0", 1), 3u);   // closes the deeper counter
  EXPECT_EQ(c.advance(1440, "a:1", 1), 1u);  // so it starts again
  EXPECT_EQ(c.advance(720, "b:0", 5), 5u);   // another list at the same depth restarts
  EXPECT_EQ(c.advance(0, "c:0", 1), 1u);     // the bottom entry takes it
  EXPECT_EQ(c.depth(), 1u);
  EXPECT_EQ(c.advance(0, "c:0", 1), 2u);
  EXPECT_EQ(c.advance(0, "d:0", UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(c.advance(0, "d:0", 1), 0u);  // wraps
}

}  // namespace
}  // namespace docx
