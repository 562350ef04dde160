// Bytes that are not UTF-8 (a Latin-1 file, a Latin-1 file name, a UTF-16
// file) go from Git to the page and back unchanged, and messages are UTF-8
// whatever the repository's i18n settings.
#include <gtest/gtest.h>

#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;

// The page's form of a byte that is not UTF-8: U+F700 + byte, as UTF-8.
std::string carried(unsigned char byte) { return bytes_to_text(std::string(1, static_cast<char>(byte))); }

const std::string kReplacement = "\xEF\xBF\xBD";

json diff(Host& host, const GitRepo& repo, const std::string& file, const char* kind) {
  return invoke_ok(host, "git_diff", {{"path", repo.str()}, {"file", file}, {"kind", kind}});
}

// What the index holds for `file`, byte for byte.
std::string staged(const GitRepo& repo, const std::string& file) { return repo.git({"show", ":" + file}); }

TEST(Bytes, HunksOfFilesThatAreNotUtf8StageUnstageAndDiscardExactly) {
  GitRepo repo;
  repo.write(".gitattributes", "*.u16 diff\n");
  struct Case {
    const char* file;
    std::string before;
    std::string after;
  };
  const std::string utf16_before(
      "\xFF\xFE"
      "a\0\n\0",
      6);
  const std::string utf16_after(
      "\xFF\xFE"
      "a\0\n\0\xE9\0\n\0",
      10);
  const Case cases[] = {
      // A Latin-1 line changed.
      {"changed.txt", "caf\xE9\nplain\n", "caf\xE9\nplain \xE8t\xE9\n"},
      // Only the context holds such bytes.
      {"context.txt", "na\xEFve\nx\n", "na\xEFve\ny\n"},
      // A genuine code point of the carried range beside a lone byte, and a
      // UTF-8 sequence cut short.
      {"mixed.txt", "a\n", "\xEF\x9F\xA9 \xC3 \xE2\x82\n"},
      // UTF-16, diffed as text by its attributes: NUL bytes included.
      {"wide.u16", utf16_before, utf16_after},
  };
  for (const auto& c : cases) repo.write(c.file, c.before);
  repo.commit_all("base");
  for (const auto& c : cases) repo.write(c.file, c.after);
  Host host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The patch as the page gets it, sent back as it came.
    std::string patch = diff(host, repo, c.file, "unstaged")["patch"];
    EXPECT_EQ(patch.find(kReplacement), std::string::npos);
    EXPECT_TRUE(is_valid_utf8(patch));
    EXPECT_EQ(invoke_ok(host, "git_apply_cached", {{"path", repo.str()}, {"patch", patch}, {"mode", "stage"}}),
              nullptr);
    EXPECT_EQ(staged(repo, c.file), c.after);
    std::string staged_patch = diff(host, repo, c.file, "staged")["patch"];
    EXPECT_EQ(staged_patch, patch);
    invoke_ok(host, "git_apply_cached", {{"path", repo.str()}, {"patch", staged_patch}, {"mode", "unstage"}});
    EXPECT_EQ(staged(repo, c.file), c.before);
    invoke_ok(host, "git_apply_cached", {{"path", repo.str()}, {"patch", patch}, {"mode", "discard"}});
    EXPECT_EQ(repo.read(c.file), c.before);
  }
}

TEST(Bytes, AFileNamedWithALatin1ByteIsDiffedStagedAndCommitted) {
  GitRepo repo;
  const std::string raw = "caf\xE9.txt";
  const std::string name = "caf" + carried(0xE9) + ".txt";
  repo.write("other.txt", "o\n");
  repo.commit_all("base");
  repo.write(raw, "caf\xE9 au lait\n");
  Host host;
  std::string p = repo.str();
  json status = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(status["untracked"], json::array({name}));

  std::string patch = diff(host, repo, name, "untracked")["patch"];
  EXPECT_NE(patch.find("+++ b/" + name + "\n"), std::string::npos);
  EXPECT_NE(patch.find("+caf" + carried(0xE9) + " au lait\n"), std::string::npos);
  json blob = invoke_ok(host, "git_blob_content", {{"path", p}, {"file", name}, {"rev", "worktree"}});
  EXPECT_EQ(blob["base64"], base64_encode("caf\xE9 au lait\n"));

  invoke_ok(host, "git_add", {{"path", p}, {"files", {name}}});
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["staged"], json::array({name}));
  EXPECT_EQ(diff(host, repo, name, "staged")["patch"], patch);
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "Add " + name}});
  EXPECT_EQ(repo.git({"ls-tree", "--name-only", "-z", "HEAD"}), std::string("caf\xE9.txt\0other.txt\0", 19));
  // Git stores a UTF-8 message's bytes that are not UTF-8 as the Latin-1
  // characters they would be.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Add caf\xC3\xA9.txt\n\n");

  // Changed and restored by the same name.
  repo.write(raw, "changed\n");
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["unstaged"], json::array({name}));
  EXPECT_NE(diff(host, repo, name, "unstaged")["patch"].get<std::string>().find("+changed\n"), std::string::npos);
  invoke_ok(host, "git_restore", {{"path", p}, {"files", {name}}});
  EXPECT_EQ(repo.read(raw), "caf\xE9 au lait\n");
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", p}, {"file", name}})["entries"].size(), 1u);
}

TEST(Bytes, AnUntrackedFolderPatchIsByteExact) {
  GitRepo repo;
  repo.write("base.txt", "b\n");
  repo.commit_all("base");
  const std::string a = "caf\xE9\n\xFF\xFE\n";
  const std::string b = "ascii\n";
  repo.write("dir/a.txt", a);
  repo.write("dir/n\xE9.txt", b);
  Host host;
  std::string p = repo.str();
  std::string patch = diff(host, repo, "dir/", "untracked")["patch"];
  // Git's own patch of the two files, byte for byte.
  std::string expected;
  for (const char* file : {"dir/a.txt", "dir/n\xE9.txt"}) {
    std::string one;
    testing::git_status_code(repo.path(), {"-c", "core.quotePath=false", "diff", "--no-index", "--", "/dev/null", file},
                             &one);
    expected += one;
  }
  EXPECT_EQ(text_to_bytes(patch), expected);
  // Staged as the page sends it: the index holds the files' bytes.
  invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", patch}, {"mode", "stage"}});
  EXPECT_EQ(staged(repo, "dir/a.txt"), a);
  EXPECT_EQ(staged(repo, "dir/n\xE9.txt"), b);
}

TEST(Bytes, MessagesAreUtf8WhateverTheEncodingSettings) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("Café au lait");
  repo.git({"config", "i18n.logOutputEncoding", "latin1"});
  repo.git({"config", "i18n.commitEncoding", "ISO-8859-1"});
  Host host;
  std::string p = repo.str();

  // Logs and stash messages come as UTF-8.
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", p}})["entries"][0]["subject"], "Café au lait");
  repo.write("a.txt", "b\n");
  invoke_ok(host, "git_stash_push", {{"path", p}, {"message", "Brouillon été"}});
  json stashes = invoke_ok(host, "git_stash_list", {{"path", p}})["entries"];
  ASSERT_EQ(stashes.size(), 1u);
  EXPECT_NE(stashes[0]["message"].get<std::string>().find("Brouillon été"), std::string::npos) << stashes.dump();
  invoke_ok(host, "git_stash_pop", {{"path", p}});

  // A commit is stored as UTF-8, without an encoding header naming another.
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "Crème brûlée"}});
  std::string object = repo.git({"cat-file", "commit", "HEAD"});
  EXPECT_EQ(object.find("\nencoding "), std::string::npos) << object;
  EXPECT_NE(object.find("\n\nCr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                        "e\n"),
            std::string::npos)
      << object;
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", p}})["entries"][0]["subject"], "Crème brûlée");

  // A message stored in Latin-1 by an older tool without saying so comes
  // with its bytes carried; amended with it, Git stores the bytes as the
  // Latin-1 characters they are.
  std::string legacy = object.substr(0, object.find("\n\n")) + "\n\nNa\xEFve\n";
  testing::TempDir scratch;
  testing::write_text(scratch.path() / "commit", legacy);
  std::string id = trim(repo.git({"hash-object", "-t", "commit", "-w", (scratch.path() / "commit").string()}));
  repo.git({"update-ref", "HEAD", id});
  std::string subject = invoke_ok(host, "git_log", {{"path", p}})["entries"][0]["subject"];
  EXPECT_EQ(subject, "Na" + carried(0xEF) + "ve");
  invoke_ok(host, "git_commit_amend", {{"path", p}, {"message", subject + "\n\nBody \xC3\xA9"}});
  object = repo.git({"cat-file", "commit", "HEAD"});
  EXPECT_EQ(object.substr(object.find("\n\n")), "\n\nNa\xC3\xAFve\n\nBody \xC3\xA9\n");
}

TEST(Bytes, ErrorsNameTheFileAsTheDiffDoes) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  Host host;
  std::string name = "gone" + carried(0xE9) + ".txt";
  std::string e = invoke_err(host, "git_reset", {{"path", repo.str()}, {"files", {name}}});
  EXPECT_TRUE(is_valid_utf8(e));
  EXPECT_NE(e.find(name), std::string::npos) << e;
}

// A repository nested in an untracked folder is named, as left out of the
// folder's diff, by its own bytes.
TEST(Bytes, ANestedRepositoryLeftOutIsNamedByItsBytes) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit_all("init");
  repo.write("d/a.txt", "in the folder\n");
  testing::git(repo.path(), {"init", "-q", "-b", "main", "d/inn\xE9r"});
  repo.write("d/inn\xE9r/x.txt", "x\n");
  Host host;
  json answer = diff(host, repo, "d/", "untracked");
  EXPECT_EQ(answer["leftOut"], json::array({"d/inn" + carried(0xE9) + "r"}));
}

// Discarding the staged change of a file the index adds only unstages it:
// its content stays, untracked, whatever bytes its name holds.
TEST(Bytes, DiscardingTheStagedNewFileNamedInLatin1KeepsIt) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("base");
  repo.write("new\xE9.txt", "precious\n");
  repo.git({"add", "-A"});
  Host host;
  std::string p = repo.str();
  const std::string name = "new" + carried(0xE9) + ".txt";
  invoke_ok(host, "git_restore", {{"path", p}, {"files", {name}}, {"staged", true}, {"worktree", true}});
  EXPECT_EQ(repo.read("new\xE9.txt"), "precious\n");
  json status = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(status["staged"], json::array());
  EXPECT_EQ(status["untracked"], json::array({name}));
}

// The actions on every row take the rows the page showed, in the form the
// status gave them: names with Latin-1 bytes match their rows, so nothing is
// refused as changed since it was shown, and each action reaches them.
TEST(Bytes, ActionsOnAllRowsTakeTheRowsAsTheStatusNamedThem) {
  GitRepo repo;
  repo.write("caf\xE9.txt", "one\n");
  repo.commit_all("base");
  repo.write("caf\xE9.txt", "two\n");
  repo.write("new\xE9.txt", "new\n");
  Host host;
  std::string p = repo.str();
  testing::Listing unstaged = testing::list_rows(host, repo, "unstaged");
  testing::Listing untracked = testing::list_rows(host, repo, "untracked");
  EXPECT_EQ(unstaged.rows, json::array({"caf" + carried(0xE9) + ".txt"}));
  EXPECT_EQ(untracked.rows, json::array({"new" + carried(0xE9) + ".txt"}));

  testing::Listing shown = testing::list_rows(host, repo, "changes");
  invoke_ok(host, "git_add", testing::with_rows(json::object(), repo, shown));
  EXPECT_EQ(staged(repo, "caf\xE9.txt"), "two\n");
  EXPECT_EQ(staged(repo, "new\xE9.txt"), "new\n");
  invoke_ok(host, "git_reset", {{"path", p}, {"files", shown.rows}});

  invoke_ok(host, "git_restore_all", testing::with_rows(json::object(), repo, unstaged));
  EXPECT_EQ(repo.read("caf\xE9.txt"), "one\n");
  invoke_ok(host, "git_clean", testing::with_rows(json::object(), repo, untracked));
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "new\xE9.txt"));
}

}  // namespace
}  // namespace dravelo
