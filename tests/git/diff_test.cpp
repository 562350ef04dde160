// File diffs, commit patches and file content.
#include <gtest/gtest.h>

#include "git_service/diff.hpp"
#include "git_service/json_text.hpp"
#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using testing::StubGit;

// 10 MiB is 10485760 bytes. The limit is inclusive: a file of exactly this size is still returned,
// while one byte more gives its size and no content.
constexpr size_t kLimit = 10 * 1024 * 1024;

// Goes through invoke_ok, so it suits only diffs that must succeed. Tests of refusals call
// invoke_err with their own arguments.
json diff(Host& host, const GitRepo& repo, const std::string& file, const std::string& kind, bool ws = false) {
  return invoke_ok(host, "git_diff", {{"path", repo.str()}, {"file", file}, {"kind", kind}, {"ignoreWhitespace", ws}});
}

TEST(DiffCommand, KindsOfChange) {
  GitRepo repo;
  // By the time of the first diff a.txt exists in three versions: "one" in HEAD, "one two" in the
  // index and "one two three" on disk. The staged patch must therefore add "two" without a trace
  // of "three", and the unstaged patch must add "three".
  repo.write("a.txt", "one\n");
  repo.commit_all("init");
  repo.write("a.txt", "one\ntwo\n");
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "one\ntwo\nthree\n");
  // The name holds a space and a two-byte UTF-8 letter. By default Git writes such a letter as
  // octal escapes inside quotes, so finding the raw bytes in the header below shows that the name
  // arrives unquoted.
  repo.write("new dir/n\xC3\xA9w.txt", "fresh\n");
  Host host;

  json staged = diff(host, repo, "a.txt", "staged");
  EXPECT_NE(staged["patch"].get<std::string>().find("+two\n"), std::string::npos);
  EXPECT_EQ(staged["patch"].get<std::string>().find("three"), std::string::npos);
  json unstaged = diff(host, repo, "a.txt", "unstaged");
  EXPECT_NE(unstaged["patch"].get<std::string>().find("+three\n"), std::string::npos);
  EXPECT_EQ(unstaged["isBinary"], false);

  // An untracked file: every line added, named by its path in the repository
  // although the no-index diff exits with status 1.
  std::string untracked = diff(host, repo, "new dir/n\xC3\xA9w.txt", "untracked")["patch"];
  EXPECT_NE(untracked.find("--- /dev/null\n"), std::string::npos) << untracked;
  // The searched text stops at the name and leaves out the line end, since Git puts a tab after a
  // header name that contains a space.
  EXPECT_NE(untracked.find("+++ b/new dir/n\xC3\xA9w.txt"), std::string::npos) << untracked;
  EXPECT_NE(untracked.find("+fresh\n"), std::string::npos);

  // No change: an empty patch.
  EXPECT_EQ(diff(host, repo, "a.txt", "staged", false)["patch"], diff(host, repo, "a.txt", "staged", true)["patch"]);
  repo.git({"add", "-A"});
  // With everything staged, index and disk agree. Comparing the whole object also shows that a
  // short patch carries no "truncated" member.
  EXPECT_EQ(diff(host, repo, "a.txt", "unstaged"), json::parse(R"({"patch":"","isBinary":false})"));
}

// Files whose stat data no longer matches the index while their content
// does (touched by an editor, a checkout, a copy): Git's own diff would
// refresh the index and write it back, which a read must not do. A write
// would be seen as the user's own staging, and its lock would make a `git
// add` run beside the window fail.
TEST(DiffCommand, ReadsOfStatDirtyFilesLeaveTheIndexAlone) {
  GitRepo repo;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) repo.write(name, std::string(name) + "\n");
  repo.commit_all("init");
  repo.write("a.txt", "changed\n");
  // Backdating makes the file times differ from those recorded in the index. a.txt really changed,
  // while b.txt and c.txt only look changed until their content is compared.
  auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) fs::last_write_time(repo.path() / name, an_hour_ago);
  fs::path index = repo.path() / ".git" / "index";
  std::string before = testing::read_text(index);
  // The time is kept beside the bytes because a rewrite of the index with identical content would
  // pass the byte comparison alone.
  auto written = fs::last_write_time(index);
  Host host;

  for (const char* file : {"a.txt", "b.txt"})
    for (bool ws : {false, true}) diff(host, repo, file, "unstaged", ws);
  // The diffs name only a.txt and b.txt, but status looks at all three files, so c.txt gives it
  // one more stale entry that it could be tempted to refresh.
  invoke_ok(host, "git_status", {{"path", repo.str()}});
  EXPECT_NE(diff(host, repo, "a.txt", "unstaged")["patch"].get<std::string>().find("+changed\n"), std::string::npos);
  EXPECT_EQ(diff(host, repo, "b.txt", "unstaged")["patch"], "");
  EXPECT_EQ(testing::read_text(index), before);
  EXPECT_EQ(fs::last_write_time(index), written);
}

TEST(DiffCommand, RefusalsRunNoGit) {
  GitRepo repo;
  Host host;
  StubGit stub;
  // The stub records each run of Git. An empty call list at the end proves that the arguments are
  // refused before any process starts.
  testing::use_git_program(host, stub.path());
  auto args = [&](const std::string& file, const std::string& kind) {
    return json{{"path", repo.str()}, {"file", file}, {"kind", kind}};
  };
  // Kinds are matched with their case, so "Staged" is not taken for "staged".
  EXPECT_EQ(invoke_err(host, "git_diff", args("a", "Staged")), "Unknown diff kind: Staged");
  EXPECT_FALSE(invoke_err(host, "git_diff", args("../outside", "untracked")).empty());
  EXPECT_FALSE(invoke_err(host, "git_diff", args("/etc/passwd", "untracked")).empty());
  EXPECT_EQ(invoke_err(host, "git_diff", {{"path", repo.str() + "/.."}, {"file", "a"}, {"kind", "staged"}}),
            "Path must not contain .. segments");
  EXPECT_TRUE(stub.calls().empty());
}

// The patch of an untracked folder is the patches of the files inside, one
// after another, as a no-index diff gives each; Git runs a few times for
// the folder, not once per file.
TEST(DiffCommand, UntrackedFolderInFewGitRuns) {
  GitRepo repo;
  repo.write(".gitignore", "*.log\n");
  repo.commit_all("init");
  // The remainder spreads the files over sub0 to sub6, for example f8.js into dir/sub1, so the
  // folder has to be walked in depth.
  for (int i = 0; i < 200; ++i) repo.write("dir/sub" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".js", "x\n");
  // The explicit length is needed: built from the bare literal, the string would end at its first
  // NUL and be empty.
  repo.write("dir/pic.bin", std::string("\0\1\2", 3));
  repo.write("dir/no newline.txt", "last");
  repo.write("dir/skipped.log", "ignored\n");
  std::string expected;
  // The order of this listing is the order in which the folder's patch must hold its files, since
  // the pieces are joined and compared as one string.
  for (const auto& f : split(repo.git({"ls-files", "-z", "--others", "--exclude-standard", "dir/"}), '\0')) {
    // With -z each name ends in a NUL, so splitting can leave an empty piece after the last one.
    if (f.empty()) continue;
    std::string one;
    // A no-index diff exits with 1 when it finds differences, so the output is collected through
    // the helper that hands back the status.
    testing::git_status_code(repo.path(), {"diff", "--no-index", "--", "/dev/null", f}, &one);
    expected += one;
  }
  // Checks the expected text itself: if the ignore rule had no effect, both sides could contain
  // the log file and still compare equal.
  ASSERT_EQ(expected.find("skipped.log"), std::string::npos);

  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  json d = invoke_ok(host, "git_diff", {{"path", repo.str()}, {"file", "dir/"}, {"kind", "untracked"}});
  EXPECT_EQ(d["patch"], expected);
  // The folder has 202 files that are not ignored, 200 scripts plus pic.bin and the one without a
  // newline. One run for each would far exceed this bound.
  EXPECT_LE(stub.calls().size(), 3u);
  // One text file among them keeps the folder's patch readable; a folder of
  // binary files alone is binary.
  EXPECT_EQ(d["isBinary"], false);
  repo.write("pics/a.bin", std::string("\0\1", 2));
  repo.write("pics/b.bin", std::string("\0\2", 2));
  // The folder is named without a trailing slash here and with one above; both forms must be
  // answered.
  EXPECT_EQ(invoke_ok(host, "git_diff", {{"path", repo.str()}, {"file", "pics"}, {"kind", "untracked"}})["isBinary"],
            true);
  json bin = invoke_ok(host, "git_diff", {{"path", repo.str()}, {"file", "dir/pic.bin"}, {"kind", "untracked"}});
  EXPECT_EQ(bin["isBinary"], true);
  // The repository's index is left as it was.
  EXPECT_EQ(repo.git({"ls-files"}), ".gitignore\n");
}

// A folder whose patch runs past the bound is answered in part, like any
// long patch.
TEST(DiffCommand, UntrackedFolderPatchIsBounded) {
  GitRepo repo;
  // Three files of 1 MiB make at least 3 MiB of patch, well over the 2 MiB (2097152 bytes) allowed
  // below.
  for (int i = 0; i < 3; ++i) repo.write("big/f" + std::to_string(i) + ".txt", testing::sized_text(1024 * 1024));
  Host host;
  json d = invoke_ok(host, "git_diff", {{"path", repo.str()}, {"file", "big/"}, {"kind", "untracked"}});
  // Stops the test here, because the lines below read members of "truncated". The dump is cut to
  // 200 characters so that a failure doesn't print megabytes.
  ASSERT_TRUE(d.contains("truncated")) << d.dump().substr(0, 200);
  EXPECT_LE(d["patch"].get<std::string>().size(), size_t(2) << 20);
  EXPECT_GT(d["truncated"]["totalLines"].get<size_t>(), d["truncated"]["shownLines"].get<size_t>());
}

TEST(DiffCommand, BinaryAndWhiteSpace) {
  GitRepo repo;
  repo.write("bin.dat", std::string("\0\1\2\3", 4));
  repo.write("crlf.txt", "a b\nc\n");
  repo.write("words.txt", "plain\n");
  repo.commit_all("init");
  repo.write("bin.dat", std::string("\0\1\2\4", 4));
  // Changes white space in two ways, a doubled space inside a line and a carriage return at each
  // line end. Both must vanish when white space is ignored.
  repo.write("crlf.txt", "a  b\r\nc\r\n");
  // In the patch this line starts with "+", whereas Git's own notice starts with "Binary files" at
  // the beginning of a line.
  repo.write("words.txt", "plain\nBinary files are mentioned here\n");
  Host host;
  json bin = diff(host, repo, "bin.dat", "unstaged");
  EXPECT_EQ(bin["isBinary"], true);
  EXPECT_NE(bin["patch"].get<std::string>().find("Binary files"), std::string::npos);
  // Text that merely mentions the words is still text.
  EXPECT_EQ(diff(host, repo, "words.txt", "unstaged")["isBinary"], false);
  EXPECT_NE(diff(host, repo, "crlf.txt", "unstaged")["patch"], "");
  EXPECT_EQ(diff(host, repo, "crlf.txt", "unstaged", true)["patch"], "");
}

TEST(ShowCommand, CommitPatchWholeAndForOneFile) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  std::string sha = repo.commit_all("init");
  Host host;
  std::string whole = invoke_ok(host, "git_show", {{"path", repo.str()}, {"sha", sha}})["patch"];
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(whole.rfind("diff --git a/a.txt b/a.txt", 0), 0u) << whole;  // no commit header
  EXPECT_NE(whole.find("b/b.txt"), std::string::npos);
  // An abbreviated SHA in upper case is accepted too.
  std::string one = invoke_ok(
      host, "git_show", {{"path", repo.str()}, {"sha", ascii_upper(sha.substr(0, 8))}, {"file", "b.txt"}})["patch"];
  EXPECT_EQ(one.find("a.txt"), std::string::npos);
  EXPECT_NE(one.find("+b\n"), std::string::npos);
  // This SHA has a valid form, so the error comes from there being no such commit and not from the
  // argument check.
  EXPECT_FALSE(invoke_err(host, "git_show", {{"path", repo.str()}, {"sha", "abcdef12"}}).empty());
}

TEST(ShowCommand, ArgumentChecksInOrder) {
  GitRepo repo;
  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  struct Case {
    std::string sha;
    std::optional<std::string> file;
    std::string error;
  };
  // Each case breaks one rule and expects that rule's message. "abc" is too short while "abcd"
  // gets as far as the file checks, so four hex digits suffice. A leading blank is not trimmed
  // from the SHA. Drive letters and backslashes are judged the same way on every platform.
  const Case cases[] = {
      {"abc", std::nullopt, "Invalid commit SHA"},
      {" abcd", std::nullopt, "Invalid commit SHA"},
      {"abcg", std::nullopt, "Invalid commit SHA"},
      {"abcd", "   ", "File path is empty"},
      {"abcd", std::string("a\0b", 3), "File path contains NUL"},
      {"abcd", "C:\\x", "File path must be relative to the repository"},
      {"abcd", "c:/x", "File path must be relative to the repository"},
      {"abcd", "\\\\server\\share\\x", "File path must be relative to the repository"},
      {"abcd", "\\\\?\\C:\\x", "File path must be relative to the repository"},
      {"abcd", "a/../b", "File path must not contain .."},
      {"abcd", "a\\..\\b", "File path must not contain .."},
  };
  for (const auto& c : cases) {
    json args{{"path", repo.str()}, {"sha", c.sha}};
    // Without a value the key is left out entirely, which asks for the whole commit; an empty name
    // would be a different request.
    if (c.file) args["file"] = *c.file;
    EXPECT_EQ(invoke_err(host, "git_show", args), c.error) << c.sha;
  }
  EXPECT_TRUE(stub.calls().empty());

  // Relative forms that are not absolute reach Git after "--".
  host.invoke("git_show", {{"path", repo.str()}, {"sha", "abcd"}, {"file", " \\x "}});
  ASSERT_EQ(stub.calls().size(), 1u);
  // The name keeps its outer blanks, although a name of blanks alone is refused. "--" keeps it
  // from being read as a revision, and ":(literal)" turns off wildcards in it.
  EXPECT_EQ(stub.calls()[0], (std::vector<std::string>{"show", "--no-ext-diff", "--format=",
                                                       "--diff-merges=first-parent", "abcd", "--", ":(literal) \\x "}));
}

// Uses invoke_ok, so a missing or oversized file must also count as a success, reported through
// null members.
json blob(Host& host, const GitRepo& repo, const std::string& file, const std::string& rev) {
  return invoke_ok(host, "git_blob_content", {{"path", repo.str()}, {"file", file}, {"rev", rev}});
}

TEST(BlobContent, TenMebibyteLimitOnEveryVersion) {
  GitRepo repo;
  std::string at_limit = testing::sized_text(kLimit);
  std::string over = testing::sized_text(kLimit + 1);
  repo.write("at.txt", at_limit);
  repo.write("over.txt", over);
  repo.commit_all("big");
  Host host;
  for (const char* rev : {"worktree", "HEAD", ":0"}) {
    json a = blob(host, repo, "at.txt", rev);
    EXPECT_EQ(a["sizeBytes"], kLimit) << rev;
    // Stops before the next line, where reading a null as a string would throw.
    ASSERT_TRUE(a["base64"].is_string()) << rev;
    EXPECT_EQ(a["base64"].get<std::string>(), base64_encode(at_limit)) << rev;
    // The size, 10485761, is still reported, which tells a file that is too large from a missing
    // one, where both members are null.
    EXPECT_EQ(blob(host, repo, "over.txt", rev), json({{"base64", nullptr}, {"sizeBytes", kLimit + 1}})) << rev;
  }
}

TEST(BlobContent, VersionsAndMissingFiles) {
  GitRepo repo;
  repo.write("f.txt", "committed\n");
  repo.write("gone.txt", "x\n");
  repo.commit_all("init");
  // Each version of f.txt gets its own text, so an answer taken from the wrong place can't match.
  repo.write("f.txt", "staged\n");
  repo.git({"add", "f.txt"});
  repo.write("f.txt", "worktree\n");
  repo.write("new.txt", "new\n");
  fs::remove(repo.path() / "gone.txt");
  Host host;
  EXPECT_EQ(blob(host, repo, "f.txt", "HEAD")["base64"], base64_encode("committed\n"));
  EXPECT_EQ(blob(host, repo, "f.txt", ":0")["base64"], base64_encode("staged\n"));
  EXPECT_EQ(blob(host, repo, "f.txt", "worktree")["base64"], base64_encode("worktree\n"));
  json nulls = {{"base64", nullptr}, {"sizeBytes", nullptr}};
  EXPECT_EQ(blob(host, repo, "gone.txt", "worktree"), nulls);
  EXPECT_EQ(blob(host, repo, "new.txt", "HEAD"), nulls);
  // A folder exists on disk but has no content to show, so it is answered like a missing file.
  fs::create_directories(repo.path() / "folder");
  EXPECT_EQ(blob(host, repo, "folder", "worktree"), nulls);
}

TEST(BlobContent, Refusals) {
  GitRepo repo;
  Host host;
  StubGit stub;
  testing::use_git_program(host, stub.path());
  auto call = [&](const std::string& file, const std::string& rev) {
    return invoke_err(host, "git_blob_content", {{"path", repo.str()}, {"file", file}, {"rev", rev}});
  };
  // Branch names and commit SHAs are refused even when well formed; the revisions served in these
  // tests are "worktree", "HEAD" and ":0".
  EXPECT_EQ(call("f", "main"), "Unsupported rev");
  EXPECT_EQ(call("f", "abcd1234"), "Unsupported rev");
  EXPECT_EQ(call("", "HEAD"), "Invalid file path");
  EXPECT_EQ(call("/etc/passwd", "HEAD"), "Invalid file path");
  EXPECT_EQ(call("a/../../x", ":0"), "Invalid file path");
  EXPECT_FALSE(call("../x", "worktree").empty());
  EXPECT_TRUE(stub.calls().empty());
}

TEST(BlobContent, WorktreeLinkOutOfTheRepositoryIsRefused) {
  GitRepo repo;
  testing::TempDir outside;
  testing::write_text(outside.path() / "secret.txt", "secret");
  // The name "link.txt" is harmless as text, so the refusal has to come from where the link leads.
  fs::create_symlink(outside.path() / "secret.txt", repo.path() / "link.txt");
  Host host;
  EXPECT_FALSE(
      invoke_err(host, "git_blob_content", {{"path", repo.str()}, {"file", "link.txt"}, {"rev", "worktree"}}).empty());
}

}  // namespace
}  // namespace dravelo

namespace dravelo {
namespace {

TEST(PatchJson, FastWriterMatchesTheJsonLibrary) {
  const std::string samples[] = {"",
                                 "plain\n",
                                 "quote \" backslash \\ tab \t cr \r",
                                 std::string("nul \0 bell \x07 esc \x1b del \x7f", 22),
                                 "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8",
                                 "\b\f\x1f"};
  for (const auto& s : samples) {
    for (bool binary : {false, true}) {
      FilePatch p{s, binary};
      // Both writers must agree byte for byte, not merely produce equivalent JSON.
      EXPECT_EQ(to_json_text(p).text(), dump_json(to_json(p))) << s;
      // Parsing the text back catches a mistake that both writers might share.
      EXPECT_EQ(json::parse(to_json_text(p).text())["patch"], s);
    }
  }
}

TEST(PatchJson, Utf8CheckAgreesWithTheGeneralOne) {
  // The first byte outside ASCII sits at varying offsets: at 8 in "12345678" plus a letter, at 7
  // in the sample that breaks off after a lead byte. ED A0 80 encodes a surrogate, which UTF-8
  // forbids.
  const std::string samples[] = {"", "ascii only, longer than eight bytes", "12345678\xC3\xA9", "1234567\xC3", "\xFF",
                                 "abcdefgh\xF0\x9F\x98\x80 tail", "abc\xED\xA0\x80",
                                 // Past a first valid character, later ones are still checked.
                                 "\xC3\xA9 abcdefghijklmnop \xE2\x80\x94 tail", "\xC3\xA9 abcdefghijklmnop \xFF tail",
                                 "\xC3\xA9 abcdefghijklmnop \xC3", "\xC3\xA9\xC3 abcdefghijklmnop"};
  // Only agreement is asserted, so the general check decides which samples are valid.
  for (const auto& s : samples) EXPECT_EQ(is_valid_utf8_fast(s), is_valid_utf8(s)) << s;
}

}  // namespace
}  // namespace dravelo
