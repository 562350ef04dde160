/*
 * Checks how .env text is parsed, how a list of .env files is applied to the process environment,
 * and which files a development or release build puts on that list. The loading tests write real
 * files into temporary folders, load them and read the result back with getenv. The environment
 * belongs to the whole process, so those tests set or clear the variables they look at first.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_setup.hpp"
#include "lib/env_files.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

// Gives an absent variable a visible marker, because a std::string must not be built from a null
// pointer and an empty string would hide the difference between unset and empty.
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
  // The byte order mark must not spoil the first line. The bad line ends this file only: A and B,
  // read before it, are kept and C is not set.
  testing::write_text(dir / "first.env",
                      "\xEF\xBB\xBF# comment\nDRAVELO_T_A=first\nexport DRAVELO_T_B=\"two words\"\n"
                      "this line is bad\nDRAVELO_T_C=never\n");
  testing::write_text(dir / "second.env", "DRAVELO_T_A=second # trailing comment\nDRAVELO_T_INHERITED='file'\n");
  std::filesystem::create_directories(dir / "folder.env");
  // The missing file and the folder are passed over without stopping the files after them.
  // second.env comes last, so its A replaces "first", and its INHERITED replaces the value the
  // process already had.
  load_env_file_list({dir / "missing.env", dir / "first.env", dir / "folder.env", dir / "second.env"});
  EXPECT_EQ(env("DRAVELO_T_A"), "second");
  EXPECT_EQ(env("DRAVELO_T_B"), "two words");
  EXPECT_EQ(env("DRAVELO_T_C"), "<unset>");
  EXPECT_EQ(env("DRAVELO_T_INHERITED"), "file");
}

TEST(EnvFiles, ParserRules) {
  // An error keeps the pairs read before it. In the third case A=1 stays, the open quote on B
  // stops the parse and C=3 adds nothing, which leaves one pair.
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
  // Inside double quotes, a backslash followed by n becomes one line break.
  auto p = parse_env_text("K=\"a\\nb\"\n");
  ASSERT_EQ(p.pairs.size(), 1u);
  EXPECT_EQ(p.pairs[0].second, "a\nb");
}

// Restores the current folder when the test ends.
class InFolder {
 public:
  // The old folder is recorded before the body changes it. If the change throws, the destructor
  // does not run, and there is nothing to restore.
  explicit InFolder(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() {
    // The error_code form does not throw on a failed change; an exception leaving a destructor
    // would end the process.
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

TEST(EnvFiles, ReleaseBuildReadsTheClientIdFromTheDataFolderNeverTheCurrentFolder) {
  testing::TempDir root;
  const auto data = root / "data";
  const auto exe = root / "exe";
  const auto cwd = root / "cwd";
  const auto src = root / "a/b/c/src";  // its "../../../.env" stays inside root
  for (const auto& d : {data, exe, cwd, src}) std::filesystem::create_directories(d);
  testing::write_text(cwd / ".env", "GITHUB_CLIENT_ID=decoy-from-current-folder\n");
  testing::write_text(src / "../../../.env", "GITHUB_CLIENT_ID=decoy-from-source-tree\n");
  // Declared after root, so it is destroyed first and the process has left this folder when root
  // is destroyed.
  InFolder in(cwd);

  // The list a start reads: the built-in candidates, then the set-up ones.
  auto start_list = [&](bool development) {
    auto list = builtin_env_candidates_for(development, src, std::filesystem::current_path());
    auto extra = setup_env_candidates(exe, data, exe);
    list.insert(list.end(), extra.begin(), extra.end());
    return list;
  };
  EXPECT_TRUE(builtin_env_candidates_for(false, src, cwd).empty());
  // The current folder's file is the last built-in candidate and a later file wins, which is why
  // its decoy is the value expected from a development build below.
  EXPECT_EQ(builtin_env_candidates_for(true, src, cwd).back(), cwd / ".env");
  if (!development_build()) {
    EXPECT_TRUE(builtin_env_candidates().empty());
  }

  // Nothing in the data folder: a release build finds no client id at all.
  ::unsetenv("GITHUB_CLIENT_ID");
  load_env_file_list(start_list(false));
  EXPECT_EQ(env("GITHUB_CLIENT_ID"), "<unset>");

  // The documented file: ".env" in the data folder.
  EXPECT_EQ(user_env_file(data), data / ".env");
  testing::write_text(user_env_file(data), "# GitHub OAuth app\nGITHUB_CLIENT_ID=Iv1.from-data-folder\n");
  load_env_file_list(start_list(false));
  EXPECT_EQ(env("GITHUB_CLIENT_ID"), "Iv1.from-data-folder");

  // A development build also reads the current folder, before the set-up files.
  std::filesystem::remove(user_env_file(data));
  ::unsetenv("GITHUB_CLIENT_ID");
  load_env_file_list(start_list(true));
  EXPECT_EQ(env("GITHUB_CLIENT_ID"), "decoy-from-current-folder");
  ::unsetenv("GITHUB_CLIENT_ID");

  // The sign-in error names the file this build reads.
  const std::string where = development_build() ? "the repo-root .env" : (data / ".env").string();
  EXPECT_EQ(client_id_missing_text(data), "GITHUB_CLIENT_ID is not set. Add it to " + where + " and restart Dravelo.");
}

}  // namespace
}  // namespace dravelo
