// Patches longer than the bound reach the page cut where a hunk begins, with
// the counts the page shows; shorter ones are answered exactly as before.
#include <gtest/gtest.h>

#include "commands/git/patch_bound.hpp"
#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using git::cut_patch;
using testing::GitRepo;
using testing::Host;
using testing::invoke_ok;

const std::string kHeader = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";
const std::string kHunk1 = "@@ -1,2 +1,2 @@\n-a\n+b\n c\n";
const std::string kHunk2 = "@@ -9,2 +9,2 @@\n-x\n+y\n z\n";

TEST(PatchBound, WhereTheCutFalls) {
  const std::string two_hunks = kHeader + kHunk1 + kHunk2;
  const std::string two_files = two_hunks + "diff --git a/g b/g\n--- a/g\n+++ b/g\n" + kHunk1;
  struct Case {
    const char* what;
    std::string patch;
    size_t max;
    std::optional<size_t> shown;  // nothing: answered whole
    bool partial;
  };
  const Case cases[] = {
      {"fits exactly", two_hunks, two_hunks.size(), std::nullopt, false},
      {"second hunk does not fit", two_hunks, two_hunks.size() - 1, kHeader.size() + kHunk1.size(), false},
      {"next file does not fit", two_files, two_files.size() - 3, two_hunks.size(), false},
      {"second hunk starts at the bound", two_hunks, kHeader.size() + kHunk1.size(), kHeader.size() + kHunk1.size(),
       false},
      {"first hunk does not fit", two_hunks, kHeader.size() + 20, kHeader.size() + 16 + 3, true},
      {"no hunk, a line longer than the bound", kHeader, 10, 10, false},
  };
  for (const Case& c : cases) {
    auto cut = cut_patch(c.patch, c.max);
    ASSERT_EQ(cut.has_value(), c.shown.has_value()) << c.what;
    if (!cut) continue;
    EXPECT_EQ(cut->shown_bytes, *c.shown) << c.what;
    EXPECT_LE(cut->shown_bytes, c.max) << c.what;
    EXPECT_EQ(cut->partial_hunk, c.partial) << c.what;
    EXPECT_EQ(cut->total_lines, static_cast<size_t>(std::count(c.patch.begin(), c.patch.end(), '\n'))) << c.what;
  }

  // A line longer than the bound and no line break before it: cut inside the
  // line, never inside a character.
  std::string wide = "+" + std::string(20, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9";
  for (size_t max = 18; max < wide.size(); ++max) {
    auto cut = cut_patch(wide, max);
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->shown_bytes, max);
    EXPECT_GE(cut->shown_bytes, max - 1);
    EXPECT_TRUE(is_valid_utf8(wide.substr(0, cut->shown_bytes))) << max;
    EXPECT_EQ(cut->shown_lines, 1u);
    EXPECT_EQ(cut->total_lines, 1u);
  }
}

// `lines` lines of a source file, every tenth one changed in the second version.
std::string source(size_t lines, bool changed) {
  std::string s;
  for (size_t i = 0; i < lines; ++i)
    s += "line " + std::to_string(i) + (changed && i % 10 == 0 ? " changed" : " as it was") + " in the file\n";
  return s;
}

TEST(PatchBound, LargeDiffsThroughTheCommand) {
  GitRepo repo;
  repo.write("big.txt", source(200000, false));
  repo.write("small.txt", "a\n");
  repo.commit_all("base");
  repo.write("big.txt", source(200000, true));
  repo.write("small.txt", "b\n");
  repo.write("new.txt", source(150000, false));
  Host host;
  const std::string p = repo.str();

  // A small diff: no count, the patch whole.
  json small = invoke_ok(host, "git_diff", {{"path", p}, {"file", "small.txt"}, {"kind", "unstaged"}});
  EXPECT_FALSE(small.contains("truncated"));
  EXPECT_EQ(small["patch"], repo.git({"diff", "--", "small.txt"}));

  // Thousands of hunks: whole hunks up to the bound, which Git can apply.
  std::string full = repo.git({"diff", "--", "big.txt"});
  ASSERT_GT(full.size(), git::kPatchShownBytes);
  json big = invoke_ok(host, "git_diff", {{"path", p}, {"file", "big.txt"}, {"kind", "unstaged"}});
  std::string shown = big["patch"];
  EXPECT_LE(shown.size(), git::kPatchShownBytes);
  EXPECT_GT(shown.size(), git::kPatchShownBytes - 1000);
  EXPECT_EQ(full.substr(0, shown.size()), shown);
  EXPECT_TRUE(starts_with(full.substr(shown.size()), "@@"));
  EXPECT_EQ(big["truncated"]["totalLines"], std::count(full.begin(), full.end(), '\n'));
  EXPECT_EQ(big["truncated"]["shownLines"], std::count(shown.begin(), shown.end(), '\n'));
  EXPECT_EQ(big["truncated"]["partialHunk"], false);
  EXPECT_EQ(big["isBinary"], false);
  repo.write("shown.patch", shown);
  repo.git({"apply", "--cached", "--check", "shown.patch"});
  fs::remove(repo.path() / "shown.patch");

  // One hunk longer than the bound (a new file): cut at a line break.
  json added = invoke_ok(host, "git_diff", {{"path", p}, {"file", "new.txt"}, {"kind", "untracked"}});
  std::string head = added["patch"];
  EXPECT_EQ(head.back(), '\n');
  EXPECT_LE(head.size(), git::kPatchShownBytes);
  EXPECT_EQ(added["truncated"]["partialHunk"], true);
  EXPECT_EQ(added["truncated"]["totalLines"], 150000 + 6);  // six header lines

  // A commit's patch is bounded the same way.
  repo.commit_all("change");
  json commit = invoke_ok(host, "git_show", {{"path", p}, {"sha", trim(repo.git({"rev-parse", "HEAD"}))}});
  EXPECT_LE(commit["patch"].get<std::string>().size(), git::kPatchShownBytes);
  std::string commit_full = repo.git({"show", "--format=", "HEAD"});
  EXPECT_EQ(commit["truncated"]["totalLines"], std::count(commit_full.begin(), commit_full.end(), '\n'));
}

TEST(PatchBound, OnlyTheStartOfALongPatchIsKeptYetEveryLineCounts) {
  // Lines of four-byte characters: Git's output past the part the host keeps
  // is only counted, and the kept part may end inside a character. Names of
  // different lengths move that place, so at least one file ends inside one.
  GitRepo repo;
  const std::vector<std::string> names = {"a.txt", "ab.txt", "abc.txt", "abcd.txt"};
  auto text = [](bool after) {
    std::string s;
    std::string emoji;
    for (int k = 0; k < 30; ++k) emoji += "\xF0\x9F\x98\x80";
    for (int i = 0; i < 40000; ++i) s += (after ? "after " : "before ") + emoji + "\n";
    return s;
  };
  for (const auto& name : names) repo.write(name, text(false));
  repo.commit_all("base");
  for (const auto& name : names) repo.write(name, text(true));
  Host host;
  bool split_inside = false;
  for (const auto& name : names) {
    std::string full = repo.git({"diff", "--", name});
    ASSERT_GT(full.size(), git::kPatchKeptBytes);
    split_inside = split_inside || (static_cast<unsigned char>(full[git::kPatchKeptBytes]) & 0xC0) == 0x80;
    json answer = invoke_ok(host, "git_diff", {{"path", repo.str()}, {"file", name}, {"kind", "unstaged"}});
    std::string shown = answer["patch"];
    EXPECT_EQ(full.substr(0, shown.size()), shown) << name;
    EXPECT_EQ(shown.back(), '\n') << name;
    EXPECT_EQ(answer["truncated"]["totalLines"], std::count(full.begin(), full.end(), '\n')) << name;
    EXPECT_EQ(answer["truncated"]["shownLines"], std::count(shown.begin(), shown.end(), '\n')) << name;
  }
  EXPECT_TRUE(split_inside);
}

}  // namespace
}  // namespace dravelo
