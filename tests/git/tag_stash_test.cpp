// Tags, stash and the ignore templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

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

// Follows a tag of each kind through its life: a lightweight one that only names a commit, and an
// annotated one that is an object with its own message.
TEST(Tags, CreateListDelete) {
  GitRepo repo;
  repo.write("a", "a\n");
  repo.commit_all("tagged commit");
  Host host;
  std::string p = repo.str();
  // With no tags the key is still there and holds an empty array, not null.
  EXPECT_EQ(invoke_ok(host, "git_tag_list", {{"path", p}}), json({{"entries", json::array()}}));

  // A message of blanks counts as no message, so this tag comes out lightweight. The object types
  // read below confirm it.
  EXPECT_EQ(invoke_ok(host, "git_tag_create", {{"path", p}, {"name", "light"}, {"message", "  "}}),
            json({{"name", "light"}}));
  invoke_ok(host, "git_tag_create", {{"path", p}, {"name", "v1.0"}, {"message", "Release one, with blanks"}});
  // Git is asked directly what each name points to: an annotated tag is an object of type "tag",
  // while a lightweight one leads straight to the commit.
  EXPECT_EQ(trim(repo.git({"cat-file", "-t", "v1.0"})), "tag");
  EXPECT_EQ(trim(repo.git({"cat-file", "-t", "light"})), "commit");

  // A lightweight tag's subject is its commit's.
  EXPECT_EQ(invoke_ok(host, "git_tag_list", {{"path", p}}),
            json({{"entries",
                   {{{"name", "light"}, {"message", "tagged commit"}},
                    {{"name", "v1.0"}, {"message", "Release one, with blanks"}}}}}));

  std::string e = invoke_err(host, "git_tag_create", {{"path", p}, {"name", "v1.0"}});
  // The error is Git's own text, so only a fixed part of it is compared, together with the absence
  // of a trailing line break.
  EXPECT_NE(e.find("already exists"), std::string::npos);
  EXPECT_NE(e.back(), '\n');
  // Git would take a name with a leading dash as an option, so such names are refused with a fixed
  // text when creating and when deleting.
  EXPECT_EQ(invoke_err(host, "git_tag_create", {{"path", p}, {"name", "-d"}}), "Invalid tag name");
  EXPECT_EQ(invoke_err(host, "git_tag_delete", {{"path", p}, {"name", "--list"}}), "Invalid tag name");

  // A successful delete answers null. Deleting the same tag again below must fail, with whatever
  // wording Git uses.
  EXPECT_EQ(invoke_ok(host, "git_tag_delete", {{"path", p}, {"name", "light"}}), nullptr);
  EXPECT_EQ(invoke_ok(host, "git_tag_list", {{"path", p}})["entries"].size(), 1u);
  EXPECT_FALSE(invoke_err(host, "git_tag_delete", {{"path", p}, {"name", "light"}}).empty());
}

// Feeds the listing parser output that a real repository would hardly produce, by putting a script
// in Git's place.
TEST(Tags, ListingLines) {
  GitRepo repo;
  Host host;
  // The doubled backslashes leave \000, \n and \r for the shell's printf to turn into bytes. The
  // lines are: a normal tag; one without a NUL, which is skipped; a bare NUL, which still gives an
  // entry with an empty name; "b" with only a carriage return as its subject, which gives no
  // message key; and one whose blanks must be kept.
  StubGit stub("printf 'a\\000first\\nnonul\\n\\000\\nb\\000\\r\\nc \\000 spaced message \\n'", false, 0);
  testing::use_git_program(host, stub.path());
  EXPECT_EQ(invoke_ok(host, "git_tag_list", {{"path", repo.str()}}),
            json({{"entries",
                   {{{"name", "a"}, {"message", "first"}},
                    {{"name", ""}},
                    {{"name", "b"}},
                    {{"name", "c "}, {"message", " spaced message "}}}}}));
  // Name and subject are separated by a NUL, which can occur in neither, so a subject with blanks
  // or punctuation cannot shift the split.
  EXPECT_EQ(stub.calls()[0], (std::vector<std::string>{
                                 "for-each-ref", "--format=%(refname:lstrip=2)%00%(contents:subject)", "refs/tags/"}));
}

// Works on one stash list throughout, so the expected sizes and positions depend on every step
// before them. The newest entry is index 0, and each push moves the older ones up by one.
TEST(Stash, PushListApplyPopDrop) {
  GitRepo repo;
  repo.write("f.txt", "base\n");
  repo.commit_all("base");
  Host host;
  std::string p = repo.str();
  EXPECT_EQ(invoke_ok(host, "git_stash_list", {{"path", p}}), json::parse(R"({"entries":[]})"));

  repo.write("f.txt", "one\n");
  repo.write("untracked.txt", "u\n");
  invoke_ok(host, "git_stash_push", {{"path", p}, {"message", "  first  "}});
  // Untracked files are not stashed.
  EXPECT_TRUE(fs::exists(repo.path() / "untracked.txt"));
  // Pushing puts the tracked file back to its committed content, which is why each push below
  // first needs a new edit.
  EXPECT_EQ(repo.read("f.txt"), "base\n");
  repo.write("f.txt", "two\n");
  // A message of blanks and a missing message, as in the next push, are both accepted.
  invoke_ok(host, "git_stash_push", {{"path", p}, {"message", "   "}});
  repo.write("f.txt", "three\n");
  invoke_ok(host, "git_stash_push", {{"path", p}});

  json list = invoke_ok(host, "git_stash_list", {{"path", p}});
  // Stops the test here if the count is off, because the entries are then read by fixed index.
  // "first" was pushed first, so it is at index 2.
  ASSERT_EQ(list["entries"].size(), 3u);
  // The message went to Git with its blanks; Git keeps the leading ones.
  EXPECT_EQ(list["entries"][2],
            json({{"index", 2}, {"message", "On main:   first"}, {"sha", trim(repo.git({"rev-parse", "stash@{2}"}))}}));
  EXPECT_EQ(list["entries"][0]["index"], 0);
  // Used with position 0, rfind tests for a prefix. The rest of Git's default message holds a
  // commit id and subject, so it is left out of the comparison.
  EXPECT_EQ(list["entries"][0]["message"].get<std::string>().rfind("WIP on main: ", 0), 0u);

  // Apply index 2 keeps the entry; pop without an index takes the newest.
  invoke_ok(host, "git_stash_apply", {{"path", p}, {"index", 2}});
  EXPECT_EQ(repo.read("f.txt"), "one\n");
  // Throws away the applied change. Git refuses to pop over a file with uncommitted edits, so the
  // next step needs f.txt clean.
  invoke_ok(host, "git_restore_all", {{"path", p}});
  // A null index means the same as none: the newest entry, holding "three", is popped. That leaves
  // "two" at index 0 and "first" at index 1.
  invoke_ok(host, "git_stash_pop", {{"path", p}, {"index", nullptr}});
  EXPECT_EQ(repo.read("f.txt"), "three\n");
  EXPECT_EQ(invoke_ok(host, "git_stash_list", {{"path", p}})["entries"].size(), 2u);

  // Popping onto a conflicting change fails and keeps the entry.
  repo.commit_all("three committed");
  // The entry at index 0 changes "base" to "two", and the branch now has "conflict" on that same
  // line, so the pop cannot merge.
  repo.write("f.txt", "conflict\n");
  repo.commit_all("conflict");
  // Git reports this conflict on standard output only; that report is the error.
  std::string conflict = invoke_err(host, "git_stash_pop", {{"path", p}});
  EXPECT_NE(conflict.find("CONFLICT"), std::string::npos) << conflict;
  EXPECT_EQ(invoke_ok(host, "git_stash_list", {{"path", p}})["entries"].size(), 2u);
  // The failed pop leaves f.txt unmerged with conflict markers. The reset clears that and does not
  // touch the stash list.
  repo.git({"reset", "-q", "--hard"});

  // Two entries are left, so index 5 does not exist and the drop has to fail. Index 1 does exist,
  // and dropping it leaves one.
  EXPECT_FALSE(invoke_err(host, "git_stash_drop", {{"path", p}, {"index", 5}}).empty());
  EXPECT_EQ(invoke_ok(host, "git_stash_drop", {{"path", p}, {"index", 1}}), nullptr);
  EXPECT_EQ(invoke_ok(host, "git_stash_list", {{"path", p}})["entries"].size(), 1u);
  // Dropping needs an explicit index, unlike pop and apply, which fall back to the newest entry.
  EXPECT_EQ(invoke_err(host, "git_stash_drop", {{"path", p}}),
            "invalid args `index` for command `git_stash_drop`: command git_stash_drop missing required key index");
  // An index must be a whole number of zero or more. Only the start of the message is compared, as
  // the rest is the detail of the argument error.
  EXPECT_EQ(invoke_err(host, "git_stash_apply", {{"path", p}, {"index", -1}}).rfind("invalid args `index`", 0), 0u);
  EXPECT_EQ(invoke_err(host, "git_stash_apply", {{"path", p}, {"index", 1.5}}).rfind("invalid args `index`", 0), 0u);
}

// Entries are addressed by position: one pushed or dropped outside since the
// list was read moves them. With the id the page listed, the entry acted on
// is the one shown, or nothing happens and the answer says where it went.
TEST(Stash, AnEntryMovedOrGoneSinceListedIsRefused) {
  GitRepo repo;
  repo.write("f.txt", "base\n");
  repo.commit_all("base");
  Host host;
  std::string p = repo.str();
  repo.write("f.txt", "old work\n");
  repo.git({"stash", "push", "-q", "-m", "old"});
  json shown = invoke_ok(host, "git_stash_list", {{"path", p}})["entries"][0];
  // The id is the stash entry's commit, which stays the same when the entry moves. That is what
  // makes it possible to recognise an entry whose position has changed.
  std::string old_id = trim(repo.git({"rev-parse", "stash@{0}"}));
  EXPECT_EQ(shown, json({{"index", 0}, {"message", "On main: old"}, {"sha", old_id}}));

  // A new entry pushed in a terminal: the one shown is now stash@{1}.
  repo.write("f.txt", "new work\n");
  // Pushed straight through Git, past the commands under test, so the list held by the caller is
  // now out of date.
  repo.git({"stash", "push", "-q", "-m", "new"});
  std::string new_id = trim(repo.git({"rev-parse", "stash@{0}"}));
  // Pairs each command with the word its refusal uses, since the three messages are otherwise the
  // same.
  const std::pair<const char*, const char*> actions[] = {
      {"git_stash_drop", "dropped"}, {"git_stash_pop", "popped"}, {"git_stash_apply", "applied"}};
  // Each command gets the old position with the old id. Index 0 now holds the new entry, so acting
  // on the position alone would hit the wrong one.
  for (const auto& [command, done] : actions) {
    EXPECT_EQ(invoke_err(host, command, {{"path", p}, {"index", 0}, {"sha", old_id}}),
              std::string("The stash list changed since it was shown: the entry shown as stash@{0} is now "
                          "stash@{1}. Nothing was ") +
                  done + "; look at the list again.")
        << command;
    // Both entries and the file must be unchanged after each refusal. The next command in the loop
    // also relies on this, as it expects the same two positions.
    EXPECT_EQ(trim(repo.git({"rev-parse", "stash@{0}"})), new_id) << command;
    EXPECT_EQ(trim(repo.git({"rev-parse", "stash@{1}"})), old_id) << command;
    EXPECT_EQ(repo.read("f.txt"), "base\n") << command;
  }

  // At its new place it is the one acted on.
  invoke_ok(host, "git_stash_drop", {{"path", p}, {"index", 1}, {"sha", old_id}});
  // Only the new entry is left, so the drop took the one that matches both the index and the id.
  EXPECT_EQ(trim(repo.git({"stash", "list", "--format=%H"})), new_id);

  // Dropped outside: gone from the list.
  repo.git({"stash", "drop", "-q"});
  // The list is empty by now, so there is no new position to name and the message has its other
  // ending.
  EXPECT_EQ(invoke_err(host, "git_stash_pop", {{"path", p}, {"index", 0}, {"sha", new_id}}),
            "The stash list changed since it was shown: the entry shown as stash@{0} is no longer in it (popped or "
            "dropped elsewhere). Nothing was popped; look at the list again.");
  EXPECT_EQ(repo.read("f.txt"), "base\n");

  // The entry still where it was shown is popped.
  repo.write("f.txt", "kept\n");
  // Saves "kept" and returns the file to "base", so the final check can only pass if the pop
  // really restored the content.
  repo.git({"stash", "push", "-q"});
  std::string kept = trim(repo.git({"rev-parse", "stash@{0}"}));
  invoke_ok(host, "git_stash_pop", {{"path", p}, {"index", 0}, {"sha", kept}});
  EXPECT_EQ(repo.read("f.txt"), "kept\n");
}

// Uses a script in place of Git for two things: odd lines in the stash listing, and the exact
// arguments each command passes on.
TEST(Stash, ListingLinesAndArguments) {
  GitRepo repo;
  Host host;
  // The stash ref moves on every query, as it does when a push saves something.
  testing::TempDir count;
  // For a listing the script prints a line with one tab, an empty line, one of blanks, one with no
  // tab, and one with two tabs in a row. For rev-parse it adds a line to a counter file and prints
  // the line count, so no two queries get the same answer.
  StubGit stub(
      "[ \"$2\" = list ] && printf 'stash@{0}\\tWIP on a: x\\n\\n  \\nno tab here\\nz\\t\\ttabbed \\n'\n"
      "[ \"$1\" = rev-parse ] && { echo x >> '" +
          (count.path() / "n").string() + "'; wc -l < '" + (count.path() / "n").string() + "'; exit 0; }",
      false, 0);
  testing::use_git_program(host, stub.path());
  std::string p = repo.str();
  // Empty and blank lines are skipped, and positions are counted over the lines kept: "no tab
  // here" is the fourth line but gets index 1, with the whole line as its message. In the last
  // line only the text up to the first tab is cut off, so the second tab and the closing blank
  // remain. None of these entries has an id, so the sha key is absent.
  EXPECT_EQ(invoke_ok(host, "git_stash_list", {{"path", p}}).dump(),
            R"({"entries":[{"index":0,"message":"WIP on a: x"},{"index":1,"message":"no tab here"},)"
            R"({"index":2,"message":"\ttabbed "}]})");
  invoke_ok(host, "git_stash_push", {{"path", p}, {"message", " m "}});
  invoke_ok(host, "git_stash_pop", {{"path", p}, {"index", 3}});
  invoke_ok(host, "git_stash_apply", {{"path", p}});
  invoke_ok(host, "git_stash_drop", {{"path", p}, {"index", 0}});
  // The script also records the rev-parse queries. Only the stash calls are kept, so the positions
  // below match the order of the commands above.
  std::vector<std::vector<std::string>> calls;
  for (auto& call : stub.calls())
    if (call[0] == "stash") calls.push_back(call);
  // Five commands give five stash calls. With no id passed, pop, apply and drop do not read the
  // list first.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"stash", "list", "--format=%gd%x09%H%x09%s"}));
  // The message travels as one argument with its blanks intact.
  EXPECT_EQ(calls[1], (std::vector<std::string>{"stash", "push", "-m", " m "}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{"stash", "pop", "stash@{3}"}));
  // No index was given, so the newest entry is named explicitly.
  EXPECT_EQ(calls[3], (std::vector<std::string>{"stash", "apply", "stash@{0}"}));
  EXPECT_EQ(calls[4], (std::vector<std::string>{"stash", "drop", "stash@{0}"}));
}

TEST(IgnoreTemplates, TheBuiltInSet) {
  Host host;
  // An argument the command does not know is ignored: the answer equals the one for an empty
  // object.
  json first = invoke_ok(host, "git_gitignore_templates", {{"unused", 1}});
  EXPECT_EQ(first, invoke_ok(host, "git_gitignore_templates", json::object()));
  const json& list = first["templates"];
  // A null first_line means that row's opening line is not compared. The other checks still apply
  // to it.
  struct Expected {
    const char* id;
    const char* name;
    const char* first_line;
  };
  // The rows are matched to the answer by position, so this also fixes the order of the templates.
  // A new one needs its row at the same place, a higher count in the checks below, and a look at
  // the fixed indexes at the end.
  const Expected table[] = {
      {"node", "Node", "# Logs"},
      {"python", "Python", "# Byte-compiled / optimized / DLL files"},
      {"rust", "Rust", nullptr},
      {"go", "Go", "# If you prefer the allow list template instead of the deny list, see community template:"},
      {"java", "Java", "# Compiled class file"},
      {"c++", "C++", "# Prerequisites"},
      {"ruby", "Ruby", "*.gem"},
      {"swift", "Swift", "# Xcode"},
      {"kotlin", "Kotlin", "# Compiled class file"},
      {"scala", "Scala", "*.class"},
      {"elixir", "Elixir", "/_build"},
      {"vue", "Vue", "# gitignore template for Vue.js projects"},
      {"nextjs", "Next.js", nullptr},
      {"rails", "Rails", "*.rbc"},
      {"laravel", "Laravel", "/vendor/"},
      {"unity", "Unity", "# This .gitignore file should be placed at the root of your Unity project directory"},
      {"unrealengine", "Unreal Engine", "# Visual Studio 2015 user specific files"},
      {"visualstudiocode", "VisualStudioCode", "# Visual Studio Code"},
      {"jetbrains", "JetBrains",
       "# Covers JetBrains IDEs: IntelliJ, GoLand, RubyMine, PhpStorm, AppCode, PyCharm, CLion, Android Studio, "
       "WebStorm and Rider"},
      {"vim", "Vim", "# Swap"},
      {"emacs", "Emacs", "# -*- mode: gitignore; -*-"},
      {"xcode", "Xcode", "## User settings"},
      {"visualstudio", "VisualStudio", "## Ignore Visual Studio temporary files, build results, and"},
      {"macos", "macOS", "# General"},
      {"windows", "Windows", "# Windows thumbnail cache files"},
      {"linux", "Linux", "*~"},
      {"terraform", "Terraform", "# Local .terraform directories"},
      {"dotnet", ".NET", "## A streamlined .gitignore for modern .NET projects"},
      {"cmake", "CMake", "CMakeLists.txt.user"},
      {"gradle", "Gradle", ".gradle"},
      {"maven", "Maven", "target/"},
      {"bun", "Bun", "# Logs"},
  };
  // Guards the loop, which reads 32 elements from both the answer and the table.
  ASSERT_EQ(list.size(), 32u);
  std::set<std::string> ids;
  for (size_t i = 0; i < 32; ++i) {
    const json& t = list[i];
    const Expected& e = table[i];
    ids.insert(t["id"].get<std::string>());
    EXPECT_EQ(t["id"], e.id);
    EXPECT_EQ(t["name"], e.name);
    std::string content = t["content"];
    if (e.first_line) {
      EXPECT_EQ(content.substr(0, content.find('\n')), e.first_line) << e.id;
    }
    // Two of the texts end without a line break, and the test holds them to that just as it holds
    // the others to having one.
    EXPECT_EQ(content.back() == '\n', std::string(e.id) != "kotlin" && std::string(e.id) != "terraform") << e.id;
    // Read as unsigned char because plain char may be signed: a byte such as 0xC3 would then be
    // negative and pass the comparison.
    for (unsigned char c : content) EXPECT_LT(c, 0x80) << e.id;
    // Carriage returns only inside the two bracket expressions of macOS.
    size_t crs = std::count(content.begin(), content.end(), '\r');
    EXPECT_EQ(crs, std::string(e.id) == "macos" ? 2u : 0u) << e.id;
  }
  // A set drops duplicates, so a size of 32 proves that each id occurs once.
  EXPECT_EQ(ids.size(), 32u);
  std::string macos = list[23]["content"];
  // The icon file macOS puts in folders has a name ending in a carriage return. Inside brackets
  // that character is plainly part of the pattern and not of the line ending.
  EXPECT_NE(macos.find("\nIcon[\r]\n"), std::string::npos);
  // Index 21 is the xcode row. Its text is short enough to compare in full.
  EXPECT_EQ(list[21]["content"], "## User settings\nxcuserdata/\n");
}

}  // namespace
}  // namespace dravelo
