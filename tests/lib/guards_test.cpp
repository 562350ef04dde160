/*
 * Checks the guards that decide whether a path or a commit id given as text is accepted, and how a
 * name is resolved inside a repository. Most tests are tables of inputs with the exact error text
 * expected, so a change of wording fails them as a change of rule does. Only the repository test
 * builds files and links, because where a symbolic link leads can be seen only on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/path_guard.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

constexpr const char* kDots = "Path must not contain .. segments";
constexpr const char* kBlocked = "Path is in a blocked system directory";

TEST(ValidateUserPath, WindowsAndLinuxForms) {
  // In Windows form a blocked folder itself passes while what lies below it is refused: C:\Windows
  // is accepted, C:\Windows\Temp is not. Doubled separators and single dots do not hide a blocked
  // folder, as //etc/./x shows.
  struct Case {
    const char* path;
    const char* error;  // nullptr: passes unchanged
  } cases[] = {
      {"C:/Users/me/../secret", kDots},
      {"C:\\repo\\notes..txt", nullptr},  // dots inside a name climb nowhere
      {"/home/me/my..repo", nullptr},
      {"/home/me/a/..", kDots},
      {"..", kDots},
      {"a\\..\\b", kDots},
      {"/home/me/repo/../x", kDots},
      {"c:/windows/system32", kBlocked},
      {"C:\\Windows", nullptr},
      {"C:\\Windows\\", nullptr},
      {"C:\\Windows\\Temp", kBlocked},
      {"D:\\backup\\Program Files\\tool", kBlocked},
      {"C:\\Program Files (x86)\\App", kBlocked},
      {"C:\\Program Files (x86)", nullptr},
      {"C:\\repo\\.\\src", nullptr},
      {"", nullptr},
      {"repo", nullptr},
      {"\\\\server\\share\\Windows\\x", kBlocked},
      {"C:\\\\Windows\\\\x", kBlocked},
      {"D:\\x\\windows\\y", kBlocked},  // in Windows form the folder patterns match at any depth
      {"/home/me/Windows/x", nullptr},  // on Linux "windows" is a folder like any other
      {"/home/me/src/windows/app", nullptr},
      {"/etc/passwd", kBlocked},
      {"/usr/lib", kBlocked},
      {"//etc/./x", kBlocked},
      {"/usr/local/src/repo", nullptr},
      {"/tmp/etc", nullptr},
      {"/home/me/etc", nullptr},
      {"/root/repo", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = validate_user_path(c.path);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      // An accepted path comes back exactly as given, even C:\repo\.\src, so callers must not
      // expect a tidied path from this check.
      EXPECT_EQ(*r, c.path);
    }
  }
}

TEST(ValidateUserPath, RebuildsComponents) {
  // Separators become backslashes, and empty components, inner single dots and a closing slash
  // drop out. What opens the path is kept: a leading dot, a root slash or the double backslash of
  // a network share.
  EXPECT_EQ(rebuild_path_components("C:/a//b/./c/"), "C:\\a\\b\\c");
  EXPECT_EQ(rebuild_path_components("./a/b"), ".\\a\\b");
  EXPECT_EQ(rebuild_path_components("a/./b"), "a\\b");
  EXPECT_EQ(rebuild_path_components("/x/y"), "\\x\\y");
  EXPECT_EQ(rebuild_path_components("\\\\srv\\share\\d"), "\\\\srv\\share\\d");
}

TEST(ResolveOptionalPath, CurrentFolderIsNotGuarded) {
  // Without a path the answer is the process's current folder. A given path still goes through the
  // check for .. and fails with the same text as above.
  auto r = resolve_optional_path(std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::filesystem::current_path());
  EXPECT_EQ(resolve_optional_path(std::string("a/../b")).error(), kDots);
}

TEST(CommitSha, Rules) {
  // Four hex digits are the shortest id accepted, in capitals or small letters.
  for (const char* good : {"abcd", "ABCDEF0123", "0123456789abcdef0123456789abcdef01234567"})
    EXPECT_TRUE(validate_commit_sha(good).ok()) << good;
  // A ref name such as HEAD and an option such as --all are refused like any other text that is
  // not hex. "abcd " fails too, so the input is not trimmed first.
  for (const char* bad : {"", "abc", "abcg", "--all", "HEAD", "abcd "}) {
    auto r = validate_commit_sha(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Invalid commit SHA");
  }
}

TEST(RepoRelativePath, Rules) {
  for (const char* good : {"a.txt", "src/x.cpp", "a b/ç.txt", "-weird", "notes..txt"})
    EXPECT_TRUE(validate_repo_relative_path(good).ok()) << good;
  // Blanks at the ends are part of a file's name.
  EXPECT_EQ(*validate_repo_relative_path(" a.txt "), " a.txt ");
  // Blanks alone count as an empty path, although blanks around a name are kept. Backslashes
  // separate components here too, so a\..\x is caught, and a drive letter or a leading double
  // backslash makes a path absolute.
  struct Case {
    const char* path;
    const char* error;
  } bad[] = {
      {"", "File path is empty"},
      {"  ", "File path is empty"},
      {"../x", "File path must not contain .."},
      {"a\\..\\x", "File path must not contain .."},
      {"C:\\x", "File path must be relative to the repository"},
      {"\\\\srv\\s\\x", "File path must be relative to the repository"},
      {"\\\\?\\C:\\x", "File path must be relative to the repository"},
  };
  for (const auto& c : bad) {
    auto r = validate_repo_relative_path(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST(ResolveRepoPath, KeepsPathsInsideTheRepository) {
  testing::TempDir dir;
  auto repo = dir.path() / "repo";
  std::filesystem::create_directories(repo / "sub");
  auto outside = dir.path() / "outside.txt";
  testing::write_text(outside, "secret");
  ASSERT_EQ(::symlink(outside.c_str(), (repo / "escape").c_str()), 0);
  // A dangling link whose target lies outside: a write through it would
  // create a file out of the repository.
  ASSERT_EQ(::symlink((dir.path() / "created-outside").c_str(), (repo / ".gitignore").c_str()), 0);
  // A link whose target stays inside the repository must still be accepted, so links are judged by
  // where they lead.
  ASSERT_EQ(::symlink("sub", (repo / "inner").c_str()), 0);

  const std::string r = repo.string();
  // sub/a.txt was never created: a path need not exist to be resolved, which a caller about to
  // write a new file depends on.
  EXPECT_EQ(*resolve_repo_path(r, std::string("sub/a.txt")), repo / "sub/a.txt");
  EXPECT_EQ(*resolve_repo_path(r, std::nullopt), repo);
  EXPECT_TRUE(resolve_repo_path(r, std::string("inner")).ok());
  // The error text tells which check refused the path: the first two entries look harmless as text
  // and fail only once the link is followed, the others fail on their wording.
  struct Case {
    const char* rel;
    const char* error;
  } bad[] = {
      {"escape", "Path escapes repository root"},
      {".gitignore", "Path escapes repository root"},
      {"../outside.txt", "Path must not contain .. segments"},
      {"/etc/passwd", "Absolute paths are not allowed"},
      {"C:\\x", "Absolute paths are not allowed"},
  };
  for (const auto& c : bad) {
    auto res = resolve_repo_path(r, std::string(c.rel));
    ASSERT_FALSE(res.ok()) << c.rel;
    EXPECT_EQ(res.error(), c.error) << c.rel;
  }
  // The root is checked as well as the relative part, even when no relative part is given.
  EXPECT_EQ(resolve_repo_path("/x/../y", std::nullopt).error(), "Path must not contain .. segments");
}

}  // namespace
}  // namespace dravelo
