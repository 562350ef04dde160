// Long string values are lifted out of large answers and put back by the
// page: the value the page rebuilds must be exactly the value sent.
#include <gtest/gtest.h>

#include "support/json.hpp"
#include "support/json_lift.hpp"

namespace dravelo {
namespace {

const std::string kMarker = std::string("\0part:", 6);

// What the page does: every string that starts with the marker is replaced
// by the lifted value its index names.
json put_back(json v, const std::vector<std::string>& parts) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s.rfind(kMarker, 0) == 0) return parts.at(std::stoul(s.substr(kMarker.size())));
    return v;
  }
  if (v.is_structured())
    for (auto& item : v) item = put_back(item, parts);
  return v;
}

TEST(JsonLift, RebuiltValueEqualsTheOriginal) {
  const std::string long_text =
      std::string(50, 'x') + " \"q\" \\ / \t\r\n d\xC3\xA9j\xC3\xA0 \xE2\x80\x94 \xF0\x9F\x98\x80";
  const std::string values[] = {
      // Escapes of every kind, and text that ends in a backslash.
      dump_json(json{{"patch", long_text}, {"isBinary", false}}),
      dump_json(json{{"patch", long_text + "\\"}}),
      // Several long values, nested in arrays and objects, beside short ones.
      dump_json(json{{"a", json::array({long_text, "short", long_text + "2"})}, {"b", {{"c", long_text + "3"}}}}),
      // Escapes as another writer may put them: \/, \u00e9 and a surrogate pair.
      R"({"x":"a\/b \u00e9 \ud83d\ude00 padding padding padding padding padding padding"})",
      // An answer that is itself one long string.
      dump_json(json(long_text)),
  };
  for (const std::string& text : values) {
    LiftedJson lifted = lift_long_strings(text, 40, kMarker);
    EXPECT_FALSE(lifted.parts.empty()) << text;
    EXPECT_LT(lifted.text.size(), text.size()) << text;
    EXPECT_EQ(put_back(json::parse(lifted.text), lifted.parts), json::parse(text)) << text;
  }
}

TEST(JsonLift, KeysShortValuesAndBrokenEscapesStay) {
  const std::string long_key(60, 'k');
  const std::string cases[] = {
      dump_json(json{{long_key, 1}}),         // a long key is never lifted
      R"({"a":"short","b":["also short"]})",  // nothing long enough
      R"({"x":"\ud83d alone, a high surrogate with no low half, padded"})",
      R"({"x":"\ude00 alone, a low surrogate with nothing before, padded"})",
  };
  for (const std::string& text : cases) {
    LiftedJson lifted = lift_long_strings(text, 40, kMarker);
    EXPECT_TRUE(lifted.parts.empty()) << text;
    EXPECT_EQ(lifted.text, text);
  }
}

TEST(JsonLift, UnescapesEachEscape) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(a\"b)", "a\"b"},
      {R"(\\)", "\\"},
      {R"(\/)", "/"},
      {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
      {R"(\u0000)", std::string(1, '\0')},
      {R"(\u00e9)", "\xC3\xA9"},
      {R"(\u2014)", "\xE2\x80\x94"},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
  };
  std::string out;
  for (const auto& [in, want] : cases) {
    ASSERT_TRUE(unescape_json_string(in, out)) << in;
    EXPECT_EQ(out, want) << in;
  }
  for (const char* bad : {R"(\x)", R"(\u12)", R"(\u12g4)", "\\", R"(\uD83Dx)"}) {
    EXPECT_FALSE(unescape_json_string(bad, out)) << bad;
  }
}

TEST(JsonLift, AsciiRunsJoinBackAndCutOnlyLongRuns) {
  const std::string accent = "\xC3\xA9j\xC3\xA0 \xE2\x80\x94 \xF0\x9F\x98\x80";
  const std::string run(20, 'a');
  const std::string shortrun(7, 'b');
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {run, {run}},        // pure ASCII: one piece
      {accent, {accent}},  // nothing long enough to cut out
      {shortrun + accent + shortrun, {shortrun + accent + shortrun}},
      {run + accent, {run, accent}},
      {accent + run, {accent, run}},
      {accent + run + accent + shortrun + accent + run, {accent, run, accent + shortrun + accent, run}},
      // The run ends at the text's end, where the word-at-a-time scan stops short.
      {"\xC3\xA9" + std::string(9, 'c'), {"\xC3\xA9", std::string(9, 'c')}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> pieces = ascii_runs(c.text, 9);
    std::vector<std::string> got(pieces.begin(), pieces.end());
    EXPECT_EQ(got, c.want) << c.text;
    std::string joined;
    for (std::string_view p : pieces) joined += p;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(JsonLift, VerbatimValuesGoToTheirOwnAnswerOnly) {
  std::string value = "patch text \xC3\xA9 \" \\ \n";
  std::string out;
  // Without an open VerbatimParts the caller escapes the value itself.
  EXPECT_FALSE(append_verbatim(out, value));
  EXPECT_TRUE(out.empty());
  int mine = 0;
  int other = 0;
  {
    VerbatimParts parts(std::string(kMarker), &mine);
    std::string first = value;
    std::string second = value + "2";
    out = "[";
    ASSERT_TRUE(append_verbatim(out, first));
    out += ",";
    ASSERT_TRUE(append_verbatim(out, second));
    out += "]";
    EXPECT_TRUE(VerbatimParts::take_for(&other).empty());
    std::vector<std::string> kept = VerbatimParts::take_for(&mine);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(put_back(json::parse(out), kept), json::array({value, value + "2"}));
    EXPECT_TRUE(VerbatimParts::take_for(&mine).empty());
  }
  std::string after = value;
  EXPECT_FALSE(append_verbatim(out, after));
  EXPECT_TRUE(VerbatimParts::take_for(&mine).empty());
}

TEST(JsonLift, LiftedIndicesFollowTheVerbatimOnes) {
  const std::string text = dump_json(json{{"a", std::string(50, 'x')}});
  LiftedJson lifted = lift_long_strings(text, 40, kMarker, 3);
  ASSERT_EQ(lifted.parts.size(), 1u);
  EXPECT_EQ(json::parse(lifted.text)["a"], kMarker + "3");
}

}  // namespace
}  // namespace dravelo
