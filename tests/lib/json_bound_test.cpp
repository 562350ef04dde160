// JSON from outside the host is refused past a nesting bound before anything
// recursive (a copy, a comparison, a dump) can touch it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "support/child_program.hpp"
#include "support/json.hpp"
#include "support/strict_json.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

TEST(JsonBound, DeepNestingIsRefusedWithAClearError) {
  const std::string too_deep = "JSON is nested deeper than 128 levels";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested_arrays(128), true},
      {nested_arrays(129), false},
      {nested_objects(128), true},
      {nested_objects(129), false},
      {nested_arrays(100000), false},
      {R"({"args":)" + nested_arrays(100000) + "}", false},
      // Brackets inside strings, escaped quotes included, are only text.
      {R"(["\"[[[)" + std::string(1000, '[') + R"("])", true},
      {R"({"k\\":)" + nested_arrays(127) + "}", true},
  };
  for (const auto& c : cases) {
    auto plain = parse_json_bounded(c.text);
    auto ordered = parse_ojson_bounded(c.text);
    auto strict = strict::parse(c.text);
    auto stored = strict::parse(c.text, strict::ParseOptions::stored_file());
    EXPECT_EQ(plain.ok(), c.ok) << c.text.substr(0, 40);
    EXPECT_EQ(ordered.ok(), c.ok) << c.text.substr(0, 40);
    EXPECT_EQ(strict.ok(), c.ok) << c.text.substr(0, 40);
    EXPECT_EQ(stored.ok(), c.ok) << c.text.substr(0, 40);
    if (!c.ok) {
      EXPECT_EQ(plain.error(), too_deep);
      EXPECT_EQ(ordered.error(), too_deep);
      EXPECT_EQ(strict.error(), too_deep);
      EXPECT_EQ(stored.error(), too_deep);
    }
  }
  // Text that is not JSON keeps the parser's own error.
  auto bad = parse_json_bounded("[1,");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

// `count` values in one array: the array and its items.
std::string values_text(size_t count, const std::string& item) {
  std::string text = "[";
  for (size_t i = 1; i < count; ++i) text += (i > 1 ? "," : "") + item;
  return text + "]";
}

TEST(JsonBound, MoreValuesThanTheBoundAreRefusedBeforeAnyIsBuilt) {
  const std::string too_many = "JSON holds more than 250000 values";
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {values_text(kMaxJsonValues, "1"), true},
      {values_text(kMaxJsonValues + 1, "1"), false},
      // An empty array or object counts as two: it is dear to build all the same.
      {values_text(kMaxJsonValues / 2 + 1, "{}"), false},
      {values_text(kMaxJsonValues + 1, "[1]"), false},
      // Members count as values too.
      {"{" + values_text(kMaxJsonValues + 1, R"("k":1)").substr(1), false},
      // Commas and brackets inside strings are text.
      {"[\"" + std::string(2 * kMaxJsonValues, ',') + "[{\\\"]\"]", true},
  };
  cases[4].text.back() = '}';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto plain = parse_json_bounded(c.text);
    auto ordered = parse_ojson_bounded(c.text);
    auto answer = strict::parse(c.text, strict::ParseOptions::service_answer());
    if (c.within) {
      EXPECT_TRUE(plain.ok()) << plain.error();
      EXPECT_TRUE(ordered.ok()) << ordered.error();
      EXPECT_TRUE(answer.ok()) << answer.error();
      continue;
    }
    ASSERT_FALSE(plain.ok());
    ASSERT_FALSE(ordered.ok());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(plain.error(), too_many);
    EXPECT_EQ(ordered.error(), too_many);
    EXPECT_EQ(answer.error(), too_many);
    // Command arguments and the host's own files take any number.
    EXPECT_TRUE(parse_json_bounded(c.text, kAnyNumberOfJsonValues).ok());
    EXPECT_TRUE(strict::parse(c.text, strict::ParseOptions::stored_file()).ok());
  }
}

TEST(JsonBound, DeeplyNestedCommandArgumentsAreRefusedNotACrash) {
  // As deep as one command-line argument can carry (128 KiB at most), with
  // a stack of 1 MiB so that this depth is enough to exhaust it when a value
  // so deep is copied.
  const fs::path invoke = fs::path(DRAVELO_BUILD_DIR) / "dravelo-invoke";
  testing::TempDir dir;
  const fs::path errors = dir / "stderr.txt";
  const std::string args = nested_arrays(60000);
  std::vector<std::string> argv = {"/bin/sh",       "-c",         "ulimit -s 1024; exec \"$0\" \"$@\"",
                                   invoke.string(), "--data-dir", (dir / "data").string(),
                                   "app_get_theme", args};
  pid_t pid = testing::start_program(argv, errors);
  ASSERT_GT(pid, 0);
  int status = testing::wait_program(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(testing::read_text(errors), "invalid JSON arguments: JSON is nested deeper than 128 levels\n");
}

}  // namespace
}  // namespace dravelo
