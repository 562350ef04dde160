// No Git run waits for an editor or a terminal: where Git would start the
// user's editor it fails at once, with a text that says what to do, and
// leaves nothing half done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git_service/repo.hpp"
#include "git_test_util.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_err;
using testing::invoke_ok;
using testing::ScopedEnv;
using testing::TempDir;

// An editor that leaves a mark when started, configured every way Git looks
// for one: it must never run.
struct UsersEditor {
  // Declared first because members are initialised in order and both paths below are built from
  // it.
  TempDir dir;
  fs::path script = dir.path() / "editor";
  fs::path mark = dir.path() / "editor-started";
  ScopedEnv env;

  explicit UsersEditor(const fs::path& repo) {
    // The script exits 0, so an editor that did start would look like a successful edit and Git
    // would carry on; only the mark file gives it away.
    testing::write_text(script, "#!/bin/sh\ntouch '" + mark.string() + "'\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    for (const char* name : {"GIT_EDITOR", "GIT_SEQUENCE_EDITOR", "VISUAL", "EDITOR"}) env.set(name, script.string());
    // A merge would ask for its message.
    env.set("GIT_MERGE_AUTOEDIT", "yes");
    // Git reads GIT_EDITOR before core.editor and GIT_SEQUENCE_EDITOR before sequence.editor, so
    // these two count only where a run clears those variables. They go into the repository's own
    // config, so it must exist by now.
    testing::git(repo, {"config", "core.editor", script.string()});
    testing::git(repo, {"config", "sequence.editor", script.string()});
  }
  bool started() const { return fs::exists(mark); }
};

TEST(NoEditor, ASignedTagWithoutAMessageIsRefusedAtOnce) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("init");
  // With this set, even a plain "git tag v1" makes a signed tag, which needs a message; the call
  // below passes none.
  repo.git({"config", "tag.gpgSign", "true"});
  UsersEditor editor(repo.path());
  Host host;
  EXPECT_EQ(invoke_err(host, "git_tag_create", {{"path", repo.str()}, {"name", "v1"}}),
            "Git is set to sign every tag (tag.gpgSign), and a signed tag needs a message: type one, then create the "
            "tag again.");
  EXPECT_EQ(repo.git({"tag"}), "");
  EXPECT_FALSE(editor.started());
}

TEST(NoEditor, AnInteractivePullIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    const char* key;  // the setting the refusal names
  };
  // In the last case the branch's setting outranks pull.rebase, so "false" there must not let the
  // pull through, and the refusal has to name the key that decided.
  const Case cases[] = {
      {"pull.rebase", {{"pull.rebase", "interactive"}}, "pull.rebase"},
      {"its short form", {{"pull.rebase", "i"}}, "pull.rebase"},
      {"the branch's own setting",
       {{"pull.rebase", "false"}, {"branch.main.rebase", "interactive"}},
       "branch.main.rebase"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clone for each case keeps one case's config from deciding the next.
    testing::DivergedClone clone;
    for (const auto& [key, value] : c.config) testing::git(clone.work, {"config", key, value});
    // Without autostash Git itself would refuse to rebase over the edited file below. With it, a
    // pull that got started would stash that edit first, which is why the stash list is checked
    // too.
    testing::git(clone.work, {"config", "rebase.autoStash", "true"});
    testing::write_text(clone.work / "ours.txt", "edited\n");
    std::string before = testing::head_commit(clone.work);
    UsersEditor editor(clone.work);
    Host host;
    std::string e = invoke_err(host, "git_pull", {{"path", clone.work.string()}});
    EXPECT_EQ(e, std::string("Pull not started: ") + c.key +
                     " is \"interactive\", so Git would open the rebase plan in an editor, which is not done from this "
                     "window. Pull in the terminal, or set " +
                     c.key + " to true or false.");
    EXPECT_EQ(testing::head_commit(clone.work), before);
    EXPECT_FALSE(fs::exists(clone.work / ".git" / "rebase-merge"));
    EXPECT_EQ(testing::git(clone.work, {"status", "--porcelain"}), " M ours.txt\n");
    EXPECT_EQ(testing::git(clone.work, {"stash", "list"}), "");
    EXPECT_FALSE(editor.started());
  }
}

TEST(NoEditor, AMergingPullTakesItsPreparedMessage) {
  testing::DivergedClone clone;
  testing::git(clone.work, {"config", "pull.rebase", "false"});
  UsersEditor editor(clone.work);
  Host host;
  invoke_ok(host, "git_pull", {{"path", clone.work.string()}});
  EXPECT_TRUE(starts_with(testing::git(clone.work, {"log", "-1", "--format=%s"}), "Merge branch 'main' of file://"));
  // The merge, one commit from each side and their shared base make 4; a rebase would leave 3.
  EXPECT_EQ(trim(testing::git(clone.work, {"rev-list", "--count", "HEAD"})), "4");
  EXPECT_FALSE(editor.started());
}

// Whatever else would start an editor fails at once with a plain text, and
// leaves no operation behind.
TEST(NoEditor, EveryRunFailsWhereGitWouldStartAnEditor) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("one");
  repo.write("a.txt", "b\n");
  std::string second = repo.commit_all("two");
  UsersEditor editor(repo.path());
  Host host;
  git::Repo r{host.state().git, repo.path()};
  // The rebase wants an editor for its plan, the other two for a message. They share one
  // repository, so a rebase left in progress would also disturb the runs after it.
  const std::vector<std::string> runs[] = {
      {"rebase", "-i", "HEAD~1"},
      {"commit", "--amend"},
      {"tag", "-a", "v1"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    auto out = run_git(r.git, args, r.dir);
    // The outer result says whether Git could be run at all, the inner one whether it succeeded.
    // The first must hold before the output is read.
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_FALSE(out->ok());
    EXPECT_TRUE(out->wanted_editor());
    EXPECT_EQ(failure_text(*out, true), kEditorRefusedText);
  }
  // An amend that went through would have replaced this commit with a new one.
  EXPECT_EQ(testing::head_commit(repo.path()), second);
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "rebase-merge"));
  EXPECT_EQ(repo.git({"tag"}), "");
  EXPECT_FALSE(editor.started());
}

}  // namespace
}  // namespace dravelo
