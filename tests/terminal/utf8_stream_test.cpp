// Decoding terminal output that arrives in pieces.
#include <gtest/gtest.h>

#include "pty_session/utf8_stream.hpp"

namespace dravelo {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Stream, CharactersSplitBetweenPiecesArriveWhole) {
  const std::string text =
      "a\xC3\xA9"
      "b\xE2\x82\xAC"
      "c\xF0\x9F\x98\x80"
      "d";  // aébc€, an emoji, d
  // Every way of cutting the text in two, and every byte on its own.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8StreamDecoder d;
    std::string first = d.feed(text.substr(0, cut));
    std::string second = d.feed(text.substr(cut));
    EXPECT_EQ(first + second, text) << cut;
    EXPECT_EQ(d.pending(), 0u);
    EXPECT_EQ(first.find(kReplacement), std::string::npos) << cut;
  }
  Utf8StreamDecoder d;
  std::string joined;
  for (char c : text) joined += d.feed(std::string(1, c));
  EXPECT_EQ(joined, text);
}

TEST(Utf8Stream, IncompleteTails) {
  struct Case {
    std::string bytes;
    size_t tail;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 0},
      {"a\xC3", 1},
      {"a\xE2\x82", 2},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},  // complete
      {"\xE0\x80", 0},          // an overlong form can never complete
      {"\xED\xA0", 0},          // a surrogate can never complete
      {"\xF4\x90", 0},          // beyond U+10FFFF
      {"\xC0", 0},              // never a lead byte
      {"\x80\x80\x80", 0},      // continuation bytes alone
      {"\xE2\x41", 0},          // broken by an ASCII byte
  };
  for (const auto& c : cases) EXPECT_EQ(incomplete_utf8_tail(c.bytes), c.tail) << testing::PrintToString(c.bytes);
}

TEST(Utf8Stream, InvalidBytesAreReplacedAndLeftoversFlushed) {
  Utf8StreamDecoder d;
  EXPECT_EQ(d.feed("x\xFFy"), "x" + kReplacement + "y");
  EXPECT_EQ(d.feed("\xE2\x82"), "");
  EXPECT_EQ(d.feed("A"), kReplacement + "A");  // the held bytes never completed
  EXPECT_EQ(d.feed("\xE2"), "");
  EXPECT_EQ(d.finish(), kReplacement);
  EXPECT_EQ(d.finish(), "");
}

}  // namespace
}  // namespace dravelo
