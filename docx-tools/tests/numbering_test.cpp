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

TEST(ParseNumbering, IdsInAnyPlaceAmongTheAttributes) {
  const NumberingTables t = parse_numbering(
      "<w:abstractNum w15:restartNumberingAfterBreak='0' w:abstractNumId='4'>"
      "<w:lvl w:tplc=\"04090001\"\n w:ilvl=\"2\"><w:start w:val=\"1\" /><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%3.\"/></w:lvl></w:abstractNum>"
      "<w:num w16cid:durableId=\"77\" w:numId=\"6\"><w:abstractNumId w:val=\"4\"/></w:num>");
  EXPECT_EQ(t.levels.count("4:2"), 1u);
  EXPECT_EQ(t.instances.at(6), 4u);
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

TEST(FillLevelText, PlaceholdersNameLevels) {
  // Levels 0 to 2 are known (2 is the item's own), 3 and deeper are not.
  auto placeholder = [](uint64_t level) -> std::optional<std::string> {
    if (level > 2) return std::nullopt;
    return "L" + std::to_string(level);
  };
  struct Case {
    const char* text;
    const char* filled;
  };
  const Case cases[] = {
      {"%3.", "L2."},
      {"%1.%2.%3.", "L0.L1.L2."},
      {"%2-%2", "L1-L1"},
      {"%4.%9", "%4.%9"},  // levels without a number stay as written
      {"no placeholder", "no placeholder"},
      {"%", "N"},            // anything else after a "%" is the item's own number
      {"%0)", "N)"},         // with the byte after it
      {"x%\u00E9!", "xN!"},  // or the whole character
      {"%%1", "N1"},
      {"", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(fill_level_text(k.text, "N", placeholder), k.filled) << k.text;
}

TEST(ListCounters, LevelsOfEachListCountOnTheirOwn) {
  ListCounters c;
  EXPECT_EQ(c.advance("a", 0, 1), 1u);
  EXPECT_EQ(c.advance("a", 0, 1), 2u);
  EXPECT_EQ(c.advance("a", 1, 1), 1u);
  EXPECT_EQ(c.advance("a", 1, 1), 2u);
  EXPECT_EQ(c.value("a", 0), 2u);
  EXPECT_EQ(c.advance("a", 0, 1), 3u);  // restarts the deeper level
  EXPECT_EQ(c.value("a", 1), std::nullopt);
  EXPECT_EQ(c.advance("a", 1, 1), 1u);
  EXPECT_EQ(c.advance("b", 0, 5), 5u);  // another list starts at its start
  EXPECT_EQ(c.advance("a", 1, 1), 2u);  // and leaves this one alone
  EXPECT_EQ(c.advance("a", 2, 1), 1u);  // a level may be skipped
  EXPECT_EQ(c.value("a", 1), 2u);
  EXPECT_EQ(c.advance("d", 0, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(c.advance("d", 0, 1), 0u);  // wraps
  EXPECT_EQ(c.value("none", 0), std::nullopt);
}

}  // namespace
}  // namespace docx
