// Finding Git and running it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "git_service/git_runner.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_git.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;
using testing::StubGit;
using testing::TempDir;

// The mode is set with chmod after writing because chmod, unlike file creation, is not cut down by
// the umask; a test asking for 0644 or 0755 gets exactly that.
fs::path make_program(const fs::path& path, unsigned mode = 0755) {
  testing::write_text(path, "#!/bin/sh\nexit 0\n");
  ::chmod(path.c_str(), mode);
  return path;
}

// Reads the remembered path under the mutex that guards it and returns a copy, so the value can be
// compared after the lock is gone.
std::optional<fs::path> stored(GitContext& cache) {
  std::lock_guard<std::mutex> lock(cache.locator.resolved_mu);
  return cache.locator.resolved;
}

class Locator : public ::testing::Test {
 protected:
  // Declared first because the two variables below take their values from it, and members are
  // built in order of declaration.
  TempDir dir;
  // An empty search path and an empty per-user data folder by default.
  ScopedEnv path_env{"PATH", (dir.path() / "empty").string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (dir.path() / "data").string()};
};

TEST_F(Locator, FirstGitOnSearchPathWinsAndIsKept) {
  fs::path a = make_program(dir / "a/git");
  make_program(dir / "b/git");
  // Relative and empty entries are never searched.
  ScopedEnv path("PATH", "rel::" + (dir / "a").string() + ":" + (dir / "b").string());
  GitContext cache;
  auto r = resolve_git_path(cache);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, a);
  // The answer is also remembered in the context, which is what the second search below relies on.
  EXPECT_EQ(stored(cache), a);

  // Once found, the answer stays even when PATH changes.
  ScopedEnv other("PATH", (dir / "b").string());
  EXPECT_EQ(*resolve_git_path(cache), a);
}

TEST_F(Locator, ShippedCandidatesOnlyWhenRunnableFiles) {
  fs::create_directories(dir / "folder/git");  // a folder at a candidate position
  make_program(dir / "plain/git", 0644);       // not executable
  fs::path shipped = make_program(dir / "shipped/git");
  GitContext cache;
  // Candidates are tried in the order given. The first three each fail for a different reason (a
  // folder, no such file, no execute permission), so reaching the fourth shows that a bad
  // candidate is passed over and does not end the search.
  cache.locator.extra = {dir / "folder/git", dir / "missing/git", dir / "plain/git", shipped};
  auto r = resolve_git_path(cache);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, shipped);
}

TEST_F(Locator, PerUserCopyComesAfterTheShippedOnes) {
  fs::path user = make_program(dir / "data/Dravelo/git/bin/git");
  GitContext cache;
  EXPECT_EQ(*resolve_git_path(cache), user);

  GitContext with_shipped;
  fs::path shipped = make_program(dir / "res/git/bin/git");
  // The per-user copy from above still exists, so this result can only come from the order of the
  // search. Only the second shipped position, git/bin/git, is filled here; the missing git/cmd/git
  // is skipped.
  set_shipped_git_candidates(with_shipped, dir / "res", std::nullopt);
  EXPECT_EQ(*resolve_git_path(with_shipped), shipped);
}

TEST_F(Locator, NothingFoundIsReportedAndSearchedAgainNextTime) {
  GitContext cache;
  auto r = resolve_git_path(cache);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kGitNotFoundText);
  // A failed search leaves nothing behind. Were the failure remembered, the Git installed below
  // would not be seen by the same context.
  EXPECT_FALSE(stored(cache));

  // Installing Git while the program runs takes effect on the next call.
  fs::path installed = make_program(dir / "empty/git");
  EXPECT_EQ(*resolve_git_path(cache), installed);
}

TEST_F(Locator, ConcurrentFirstSearchesAgree) {
  fs::path git = make_program(dir / "empty/git");
  GitContext cache;
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread writes only its own element, so the vector needs
  // no lock and must not grow meanwhile.
  std::vector<std::string> found(8);
  for (size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] {
      // The index is captured by value because the loop goes on changing its own copy. An error
      // text goes into the same slot, so a failed search shows up in the comparison.
      auto r = resolve_git_path(cache);
      found[i] = r.ok() ? r->string() : r.error();
    });
  for (auto& t : threads) t.join();
  for (const auto& f : found) EXPECT_EQ(f, git.string());
  EXPECT_EQ(stored(cache), git);
}

TEST(ShippedCandidates, BuiltFromResourceAndExecutableFolders) {
  GitContext cache;
  set_shipped_git_candidates(cache, fs::path("/opt/app"), fs::path("/opt/bin"));
  // The resource folder gives two candidates and the executable folder one, in order of
  // preference.
  EXPECT_EQ(cache.locator.extra,
            (std::vector<fs::path>{"/opt/app/git/cmd/git", "/opt/app/git/bin/git", "/opt/bin/resources/git/bin/git"}));
  // A new call replaces the list and does not add to it; without either folder it ends up empty.
  set_shipped_git_candidates(cache, std::nullopt, std::nullopt);
  EXPECT_TRUE(cache.locator.extra.empty());
}

TEST(RunGit, StartsGitWithoutTerminalOrPrompt) {
  // The stub writes what it sees into files beside itself, found through $0, since its current
  // folder is the one under test. The sixth field of /proc/PID/stat is the session id.
  StubGit stub(
      "d=$(dirname \"$0\")\n"
      "pwd > \"$d/cwd\"\n"
      "printf '%s' \"$GIT_TERMINAL_PROMPT\" > \"$d/prompt\"\n"
      "readlink /proc/$$/fd/0 > \"$d/stdin\"\n"
      "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" > \"$d/session\"\n"
      "echo out; echo err >&2",
      false, 3);
  TempDir work;
  // The parent process asks for prompts, so the "0" read below proves that the runner overrides
  // the inherited value.
  ScopedEnv prompt("GIT_TERMINAL_PROMPT", "1");
  GitContext cache;
  cache.locator.resolved = stub.path();
  // Blanks, an empty argument, $(y) and a non-ASCII letter must arrive unchanged, one by one,
  // which holds only if no shell stands between the runner and Git.
  auto r = run_git(cache, {"log", "a b", "", "--x=$(y)", "é"}, work.path());
  ASSERT_TRUE(r.ok()) << r.error();
  // The exit status is the caller's to judge.
  EXPECT_EQ(r->status, 3);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->error_text(), "err");
  EXPECT_EQ(stub.calls(), (std::vector<std::vector<std::string>>{{"log", "a b", "", "--x=$(y)", "é"}}));
  // The temporary folder may be reached through a link, so its resolved path is compared.
  EXPECT_EQ(trim(testing::read_text(stub.dir() / "cwd")), fs::canonical(work.path()).string());
  EXPECT_EQ(testing::read_text(stub.dir() / "prompt"), "0");
  EXPECT_EQ(trim(testing::read_text(stub.dir() / "stdin")), "/dev/null");
  // Its own session: the session id is its own process id.
  auto ids = split(trim(testing::read_text(stub.dir() / "session")), ' ');
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
}

// Standard output is kept whole; of a flood on standard error only its
// ends are kept, with a line where the rest stood.
TEST(RunGit, LargeOutputsOnBothStreamsDoNotStall) {
  // Each stream gets far more than a pipe holds. A runner that read one stream to its end before
  // the other would leave the stub blocked on a full pipe, and both would wait for good.
  StubGit stub("echo first >&2; head -c 3000000 /dev/zero >&2; echo last >&2; head -c 3000000 /dev/zero", false, 0);
  TempDir work;
  GitContext cache;
  cache.locator.resolved = stub.path();
  auto r = run_git(cache, {"status"}, work.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out.size(), 3000000u);
  // The 11 bytes are "first\n" (6) and "last\n" (5) around the zeros.
  const size_t total = 3000000 + 11;
  EXPECT_EQ(r->err_dropped_bytes, total - 2 * kKeptErrorEnds);
  EXPECT_EQ(r->err_head_bytes, kKeptErrorEnds);
  EXPECT_TRUE(starts_with(r->err, "first\n"));
  EXPECT_TRUE(ends_with(r->err, "last\n"));
  // The size is in whole KiB, rounded down. With ends of 1 MiB each, 3000011 - 2097152 leaves
  // 902859 bytes, which is 881 KiB.
  const std::string hole = "\n[" + std::string("881 KiB of output left out]\n");
  EXPECT_EQ(r->err.substr(kKeptErrorEnds, hole.size()), hole);
  EXPECT_EQ(r->err_tail_at, kKeptErrorEnds + hole.size());
  EXPECT_EQ(r->err.size(), 2 * kKeptErrorEnds + hole.size());
}

TEST(PrintedText, KeepsTheEndFromTheStartOfALine) {
  struct Case {
    std::string text;
    size_t limit;
    size_t dropped;
    std::string expected;
  };
  const std::string e_acute = "\xC3\xA9";
  for (const Case& c : std::vector<Case>{
           {"short\n", 64, 0, "short\n"},
           {"one\ntwo\nthree\n", 9, 0, "[8 bytes printed before this was left out]\nthree\n"},
           // No line starts in the end kept: cut before a character.
           {"ab" + e_acute + e_acute + "cd", 5, 0, "[4 bytes printed before this was left out]\n" + e_acute + "cd"},
           // Left out earlier (a hole in the error output) and counted.
           {"end\n", 64, 20000, "[19 KiB printed before this was left out]\nend\n"},
       }) {
    // In the second row the last 9 bytes are "wo\nthree\n", which begin inside a line, so the text
    // starts at "three" and 8 bytes are gone. In the third, the last 5 of 8 bytes begin inside the
    // first accented letter, so the cut moves on to the second and 4 are gone. In the last nothing
    // is cut now, and 20000 / 1024 gives 19 KiB.
    EXPECT_EQ(printed_end(c.text, c.limit, c.dropped), c.expected) << c.text;
  }
}

TEST(RunGit, StartFailureNamesTheSystemError) {
  TempDir work;
  GitContext cache;
  // With a path already set no search takes place, so the failure comes from starting the program.
  // That is an error result, unlike a Git that ran and ended with a bad status.
  cache.locator.resolved = work.path() / "no-such-git";
  auto r = run_git(cache, {"status"}, work.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to run git: No such file or directory (os error 2)");
}

TEST(GitOutputText, CarriesEveryByteAndTrims) {
  GitOutput o;
  o.out = "  abc\xff\n";
  o.err = "fatal: bad\r\n";
  // The byte 0xff is not valid UTF-8. It comes out as U+F7FF, a private-use character of three
  // bytes, and so is neither dropped nor left to break the text.
  EXPECT_EQ(o.text(), "  abc\xEF\x9F\xBF\n");
  EXPECT_EQ(o.trimmed_text(), "abc\xEF\x9F\xBF");
  EXPECT_EQ(o.error_text(), "fatal: bad");
  EXPECT_EQ(o.raw_error_text(), "fatal: bad\r\n");
}

}  // namespace
}  // namespace dravelo
