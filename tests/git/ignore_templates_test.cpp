// The ignore templates are the files under resources/gitignore, compiled in.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "git_test_util.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::Host;
using testing::invoke_ok;

// Copies the bytes unformatted, so whitespace and line ends survive. A file that can't be opened
// records a failure and yields an empty string.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(IgnoreTemplates, AreTheResourceFilesByteForByteInTheIndexOrder) {
  const fs::path dir = fs::path(DRAVELO_SOURCE_DIR) / "resources" / "gitignore";
  json index = json::parse(read_bytes(dir / "templates.json"));
  Host host;
  json list = invoke_ok(host, "git_gitignore_templates", json::object())["templates"];
  // Must end the test on a mismatch, since the loop indexes both arrays by the same position.
  ASSERT_EQ(list.size(), index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    const std::string id = index[i]["id"];
    EXPECT_EQ(list[i]["id"], id);
    EXPECT_EQ(list[i]["name"], index[i]["name"]) << id;
    // The index gives only the file name, while the command's answer carries the text itself, so
    // each file is read afresh to compare.
    EXPECT_EQ(list[i]["content"], read_bytes(dir / index[i]["file"].get<std::string>())) << id;
  }
}

}  // namespace
}  // namespace dravelo
