// The passes that search again from the beginning after every replacement
// run in linear time on RescanText. These tests compare them with the
// direct, quadratic form of the same rules on many random texts made of the
// pieces that matter, overlaps and unfinished tags included.
#include <gtest/gtest.h>

#include <random>

#include "extract.h"
#include "markup.h"
#include "scrub.h"

namespace docx {
namespace {

// The direct form: find the first opening from the beginning, let `match`
// give the end of the replaced range and its replacement, repeat.
template <class Match>
std::string direct(std::string text, std::string_view open, Match match) {
  // Each round cuts out one range and starts over at the beginning, because the text before and
  // after the cut can join into an opening that was not there before.
  for (;;) {
    const size_t at = text.find(open);
    if (at == std::string::npos) return text;
    size_t end = 0;
    std::string with;
    // A first opening that `match` rejects ends the whole run, so later openings stay in the text
    // even when they are complete.
    if (!match(text, at, end, with)) return text;
    text = text.substr(0, at) + with + text.substr(end);
  }
}

// The range runs from the opening to the first closing tag of the same name. The replacement is
// left unset, so the range is simply deleted: "x<wp:a>1</wp:a>y" becomes "xy".
std::string direct_tag_range(std::string text, const std::string& prefix) {
  const std::string open = "<" + prefix + ":";
  return direct(text, open, [&](const std::string& t, size_t at, size_t& end, std::string&) {
    const size_t ns = at + open.size();
    // The name ends at a space, a ">" or the end of the text, so a slash counts as part of it:
    // "<wp:a/>" has the name "a/" and would need "</wp:a/>" to close.
    size_t ne = t.find_first_of(" >", ns);
    if (ne == std::string::npos) ne = t.size();
    const std::string close = "</" + prefix + ":" + t.substr(ns, ne - ns) + ">";
    const size_t c = t.find(close, at);
    if (c == std::string::npos) return false;
    end = c + close.size();
    return true;
  });
}

// With keep_inner the inner text stays, in square brackets, and `fixed` is ignored: a superscript
// 1 becomes "[1]". Otherwise the whole range, both ends included, turns into `fixed`, which by
// default is nothing.
std::string direct_pair(std::string text, const std::string& open, const std::string& close, bool keep_inner,
                        const std::string& fixed = "") {
  return direct(text, open, [&](const std::string& t, size_t at, size_t& end, std::string& with) {
    const size_t c = t.find(close, at + open.size());
    if (c == std::string::npos) return false;
    end = c + close.size();
    with = keep_inner ? "[" + t.substr(at + open.size(), c - at - open.size()) + "]" : fixed;
    return true;
  });
}

std::string direct_hyperlinks(std::string text) {
  const std::string open = "<w:hyperlink r:id=\"";
  return direct(text, open, [&](const std::string& t, size_t at, size_t& end, std::string& with) {
    // This only requires some quote after the opening. The tag's end is looked for separately, as
    // the first ">", even if that comes before the quote.
    if (t.find('"', at + open.size()) == std::string::npos) return false;
    const size_t gt = t.find('>', at);
    if (gt == std::string::npos) return false;
    const size_t c = t.find("</w:hyperlink>", gt + 1);
    if (c == std::string::npos) return false;
    // 14 is the length of "</w:hyperlink>".
    end = c + 14;
    with = strip_tags(t.substr(gt + 1, c - gt - 1));
    return true;
  });
}

// Joins 0 to 24 pieces, drawn with repeats, so the empty text can come up too. `pieces` must not
// be empty, or size() - 1 would wrap around.
std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<size_t> count(0, 24);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (size_t n = count(rng); n > 0; --n) s += pieces[pick(rng)];
  return s;
}

constexpr int kRounds = 3000;

TEST(RescanPasses, TagRangeMatchesTheDirectForm) {
  // The fixed seed repeats the same texts on every run with the same standard library, and a
  // failing comparison prints its text.
  std::mt19937 rng(1);
  // Whole tags are mixed with fragments so that a deletion can build a new opening. In
  // "<<wp:a></wp:a>wp:" removing the inner element leaves "<wp:", which has to be looked at again.
  const std::vector<std::string> pieces = {"<wp:", "inline", ">", "</wp:inline>", " ",       "<", "wp",
                                           ":",    "</wp:",  "x", "<wp:a>",       "</wp:a>", "/>"};
  for (int i = 0; i < kRounds; ++i) {
    const std::string t = random_text(rng, pieces);
    ASSERT_EQ(passes::replace_tag_range(t, "wp"), direct_tag_range(t, "wp")) << t;
  }
}

TEST(RescanPasses, SuperscriptsBordersAndLinksMatchTheDirectForm) {
  std::mt19937 rng(2);
  const std::string sup = "<w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>";
  // The superscript opening is also offered in two halves, so it can arise from neighbouring
  // pieces or stay unfinished.
  const std::vector<std::string> pieces = {sup,
                                           sup.substr(0, 10),
                                           sup.substr(10),
                                           "</w:t>",
                                           "</w:",
                                           "t>",
                                           "1",
                                           "<w:pBdr>",
                                           "</w:pBdr>",
                                           "<w:p",
                                           "Bdr>",
                                           "<w:hyperlink r:id=\"",
                                           "rId1\"",
                                           ">",
                                           "</w:hyperlink>",
                                           "<w:hyper",
                                           "link r:id=\"",
                                           "a",
                                           "<"};
  for (int i = 0; i < kRounds; ++i) {
    const std::string t = random_text(rng, pieces);
    ASSERT_EQ(passes::superscripts(t), direct_pair(t, sup, "</w:t>", true)) << t;
    ASSERT_EQ(passes::paragraph_borders(t), direct_pair(t, "<w:pBdr>", "</w:pBdr>", false, std::string(80, '-') + "\n"))
        << t;
    ASSERT_EQ(passes::hyperlinks(t), direct_hyperlinks(t)) << t;
  }
}

TEST(RescanPasses, ScrubElementRemovalMatchesTheDirectForm) {
  std::mt19937 rng(3);
  const std::vector<std::string> pieces = {"<dc:creator>", "</dc:creator>", "<dc:", "creator>",
                                           "</dc:",        "name",          "<",    ">"};
  for (int i = 0; i < kRounds; ++i) {
    const std::string t = random_text(rng, pieces);
    // remove_elements edits its argument in place, so it gets a copy and `t` stays available for
    // the direct form and the message.
    std::string fast = t;
    remove_elements(fast, "<dc:creator>", "</dc:creator>");
    ASSERT_EQ(fast, direct_pair(t, "<dc:creator>", "</dc:creator>", false)) << t;
  }
}

TEST(RescanPasses, ManyReplacementsStayLinear) {
  // 200,000 links in one text: the direct form would search millions of
  // times from the beginning; this must finish at once.
  std::string t;
  for (int i = 0; i < 200000; ++i) t += "<w:hyperlink r:id=\"r\"><w:t>x</w:t></w:hyperlink>";
  // Each link shrinks to its one "x", so the result has exactly one character per link.
  EXPECT_EQ(passes::hyperlinks(t), std::string(200000, 'x'));
}

}  // namespace
}  // namespace docx
