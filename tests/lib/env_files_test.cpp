#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/env_files.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

TEST(EnvFiles, LaterFilesWinAndBadLinesStopTheirFile) {
  testing::TempDir dir;
  ::setenv("DRAVELO_T_INHERITED", "parent", 1);
  ::unsetenv("DRAVELO_T_A");
  ::unsetenv("DRAVELO_T_B");
  ::unsetenv("DRAVELO_T_C");
  ::unsetenv("DRAVELO_T_D");
  testing::write_text(dir / "first.env",
                      "\xEF\xBB\xBF# comment\nDRAVELO_T_A=first\nexport DRAVELO_T_B=\"two words\"\n"
                      "this line is bad\nDRAVELO_T_C=never\n");
  testing::write_text(dir / "second.env", "DRAVELO_T_A=second # trailing comment\nDRAVELO_T_INHERITED='file'\n");
  std::filesystem::create_directories(dir / "folder.env");
  load_env_file_list({dir / "missing.env", dir / "first.env", dir / "folder.env", dir / "second.env"});
  EXPECT_EQ(env("DRAVELO_T_A"), "second");
  EXPECT_EQ(env("DRAVELO_T_B"), "two words");
  EXPECT_EQ(env("DRAVELO_T_C"), "<unset>");
  EXPECT_EQ(env("DRAVELO_T_INHERITED"), "file");
}

TEST(EnvFiles, ParserRules) {
  struct Case {
    const char* text;
    size_t pairs;
    bool stopped;
  } cases[] = {
      {"", 0, false},
      {"A=1\nB=2\n", 2, false},
      {"A=1\nB=\"unterminated\nC=3", 1, true},
      {"A=1\n=2\n", 1, true},
      {"A=1\n1A=2\n", 1, true},
      {"  # only comment\n\n", 0, false},
      {"A=1\nB=\xff\xfe\nC=3\n", 1, true},
      {"A=\n", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = parse_env_text(c.text);
    EXPECT_EQ(p.pairs.size(), c.pairs);
    EXPECT_EQ(p.stopped_at_error, c.stopped);
  }
  auto p = parse_env_text("K=\"a\\nb\"\n");
  ASSERT_EQ(p.pairs.size(), 1u);
  EXPECT_EQ(p.pairs[0].second, "a\nb");
}

}  // namespace
}  // namespace dravelo
