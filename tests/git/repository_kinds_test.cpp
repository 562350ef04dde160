// Folders that are not what they seem: a subfolder of a working tree, a
// folder outside any repository, a bare repository, one Git distrusts, a
// repository nested inside another, and one without commits.
#include <gtest/gtest.h>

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

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string real(const fs::path& p) { return fs::canonical(p).string(); }

// Every command a repository view sends, with arguments that would work in
// a proper working tree.
std::vector<std::pair<std::string, json>> repository_commands(const std::string& p) {
  return {
      {"git_status", {{"path", p}}},
      {"git_diff", {{"path", p}, {"file", "f.txt"}, {"kind", "unstaged"}}},
      {"git_diff", {{"path", p}, {"file", "f.txt"}, {"kind", "staged"}}},
      {"git_add", {{"path", p}, {"files", {"f.txt"}}}},
      {"git_restore", {{"path", p}, {"files", {"f.txt"}}}},
      {"git_restore_all", {{"path", p}}},
      {"git_log", {{"path", p}}},
      {"git_branch_list", {{"path", p}}},
      {"git_commit", {{"path", p}, {"message", "m"}}},
  };
}

TEST(RepositoryKinds, FoldersThatAreNoWorkingTreeTopAreRefusedWithTheReason) {
  GitRepo repo;
  repo.write("sub/f.txt", "one\n");
  repo.write("f.txt", "one\n");
  repo.commit_all("init");
  repo.write("sub/f.txt", "changed\n");
  GitRepo bare = GitRepo::bare();
  testing::TempDir plain;
  Host host;
  std::string top = real(repo.path());

  struct Case {
    const char* name;
    std::string path;
    std::string error;  // a part of every command's error
    bool distrusted = false;
  };
  const Case cases[] = {
      {"subfolder", (repo.path() / "sub").string(),
       "This folder is inside the Git repository at " + top + ". Open " + top + " instead."},
      {"bare repository", bare.str(), bare.str() + " is a bare repository"},
      {"owned by another user", repo.str(), "detected dubious ownership in repository at", true},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.distrusted) env.set("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1");
    EXPECT_TRUE(contains(invoke_err(host, "git_is_repo", {{"path", c.path}}), c.error)) << c.name;
    for (const auto& [command, args] : repository_commands(c.path)) {
      std::string e = invoke_err(host, command, args);
      EXPECT_TRUE(contains(e, c.error)) << c.name << ": " << command << " answered " << e;
      // Never the usage text of a diff between two paths.
      EXPECT_FALSE(contains(e, "usage:")) << c.name << ": " << command;
    }
  }
  // Nothing was restored, staged or committed in the subfolder's repository.
  EXPECT_EQ(repo.read("sub/f.txt"), "changed\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M sub/f.txt\n");

  // A folder outside any repository: no repository to open, said plainly.
  EXPECT_EQ(invoke_ok(host, "git_is_repo", {{"path", plain.path().string()}}), json({{"isRepo", false}}));
  for (const auto& [command, args] : repository_commands(plain.path().string()))
    EXPECT_EQ(invoke_err(host, command, args), "Not a Git repository: " + plain.path().string()) << command;
  EXPECT_EQ(invoke_ok(host, "git_is_repo", {{"path", repo.str()}}), json({{"isRepo", true}}));
}

TEST(RepositoryKinds, NestedRepositoryIsNeverStagedAsABareLink) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  std::string first = repo.commit_all("init");
  testing::git(repo.path(), {"init", "-q", "-b", "main", "nested"});
  testing::write_text(repo.path() / "nested" / "inner.txt", "inner\n");
  testing::git(repo.path() / "nested", {"add", "inner.txt"});
  testing::git(repo.path() / "nested", {"commit", "-q", "-m", "inner"});
  repo.write("f.txt", "two\n");
  repo.write("junk.txt", "junk\n");
  Host host;
  std::string p = repo.str();
  const std::string nested = "'nested' is a separate Git repository inside this one, not a submodule";

  json s = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(s["untracked"], json::parse(R"(["junk.txt","nested/"])"));

  // Committing everything, or staging the folder, stages no link entry.
  EXPECT_TRUE(contains(invoke_err(host, "git_commit", {{"path", p}, {"message", "all"}}), "Not staged: " + nested));
  EXPECT_TRUE(contains(invoke_err(host, "git_add", {{"path", p}, {"files", {"nested/"}}}), nested));
  EXPECT_TRUE(contains(invoke_err(host, "git_add", {{"path", p}}), nested));
  EXPECT_EQ(trim(repo.git({"rev-parse", "HEAD"})), first);
  EXPECT_EQ(repo.git({"ls-files", "--stage", "--", "nested"}), "");
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["untracked"], json::parse(R"(["nested/"])"));

  // Its diff and its clean say why there is nothing to show or delete.
  EXPECT_TRUE(contains(invoke_err(host, "git_diff", {{"path", p}, {"file", "nested/"}, {"kind", "untracked"}}),
                       "No diff: " + nested));
  repo.git({"reset", "-q", "junk.txt"});
  EXPECT_TRUE(contains(invoke_err(host, "git_clean", {{"path", p}, {"files", {"nested/"}}}), "Not deleted: " + nested));
  EXPECT_TRUE(fs::exists(repo.path() / "nested" / "inner.txt"));
  // Cleaning everything removes the rest and names what it kept.
  EXPECT_EQ(invoke_ok(host, "git_clean", {{"path", p}})["kept"], json({"nested"}));
  EXPECT_FALSE(fs::exists(repo.path() / "junk.txt"));
  EXPECT_TRUE(fs::exists(repo.path() / "nested" / "inner.txt"));

  // The nested repository itself opens as a repository of its own.
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", (repo.path() / "nested").string()}})["branch"], "main");
}

// An untracked folder holding repositories of its own: its diff shows the
// folder's files, names the nested repositories it left out (one with a
// commit, and one without, which made Git fail the whole folder), and
// staging stores no link to them.
TEST(RepositoryKinds, NestedRepositoriesInAnUntrackedFolderAreLeftOutOfItsDiff) {
  struct Case {
    const char* name;
    bool with_uncommitted;  // also a nested repository without any commit
    json left_out;
  };
  const Case cases[] = {
      {"a nested repository with a commit", false, json({"d/inner"})},
      {"and one without a commit", true, json({"d/empty", "d/inner"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("f.txt", "one\n");
    repo.commit_all("init");
    repo.write("d/a.txt", "in the folder\n");
    testing::git(repo.path(), {"init", "-q", "-b", "main", "d/inner"});
    testing::write_text(repo.path() / "d/inner/inner.txt", "inner\n");
    testing::git(repo.path() / "d/inner", {"add", "inner.txt"});
    testing::git(repo.path() / "d/inner", {"commit", "-q", "-m", "inner"});
    if (c.with_uncommitted) {
      testing::git(repo.path(), {"init", "-q", "d/empty"});
      testing::write_text(repo.path() / "d/empty/y.txt", "y\n");
    }
    Host host;
    std::string p = repo.str();
    json diff = invoke_ok(host, "git_diff", {{"path", p}, {"file", "d/"}, {"kind", "untracked"}});
    std::string patch = diff["patch"];
    EXPECT_TRUE(contains(patch, "+++ b/d/a.txt\n@@ -0,0 +1 @@\n+in the folder\n")) << patch;
    EXPECT_FALSE(contains(patch, "Subproject")) << patch;
    EXPECT_FALSE(contains(patch, "inner")) << patch;
    EXPECT_EQ(diff["leftOut"], c.left_out);

    // The folder's patch staged as shown: its file, and no link.
    invoke_ok(host, "git_apply_cached", {{"path", p}, {"patch", patch}});
    EXPECT_EQ(repo.git({"ls-files", "--stage", "--", "d"}),
              "100644 " + trim(repo.git({"hash-object", "d/a.txt"})) + " 0\td/a.txt\n");
    repo.git({"reset", "-q"});

    // The part the old patch held for the nested repository is refused.
    const std::string inner_head = trim(testing::git(repo.path() / "d/inner", {"rev-parse", "HEAD"}));
    const std::string link = "diff --git a/d/inner b/d/inner\nnew file mode 160000\nindex 0000000.." +
                             inner_head.substr(0, 7) +
                             "\n--- /dev/null\n+++ b/d/inner\n@@ -0,0 +1 @@\n+Subproject commit " + inner_head + "\n";
    EXPECT_TRUE(contains(invoke_err(host, "git_apply_cached", {{"path", p}, {"patch", link}}),
                         "Not staged: 'd/inner' is a separate Git repository inside this one, not a submodule"));
    EXPECT_EQ(repo.git({"ls-files", "--stage", "--", "d"}), "");
  }
}

TEST(RepositoryKinds, NoCommitsYetIsAnEmptyHistoryAndUnstagingWorks) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.git({"add", "a.txt", "b.txt"});
  Host host;
  std::string p = repo.str();
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", p}}), json::parse(R"({"entries":[]})"));
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", p}, {"file", "a.txt"}}), json::parse(R"({"entries":[]})"));
  EXPECT_EQ(invoke_ok(host, "git_branch_cleanup_candidates", {{"path", p}}),
            json::parse(R"({"current":"main","merged":[],"stale":[]})"));

  invoke_ok(host, "git_restore", {{"path", p}, {"files", {"a.txt"}}, {"staged", true}});
  json s = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(s["staged"], json::parse(R"(["b.txt"])"));
  EXPECT_EQ(s["untracked"], json::parse(R"(["a.txt"])"));
  invoke_ok(host, "git_restore_all", {{"path", p}, {"staged", true}});
  s = invoke_ok(host, "git_status", {{"path", p}});
  EXPECT_EQ(s["staged"], json::array());
  EXPECT_EQ(s["untracked"], json::parse(R"(["a.txt","b.txt"])"));
  EXPECT_EQ(repo.read("a.txt"), "a\n");
}

// A project whose ".git" was damaged inside a repository kept above it (a
// home folder in Git): Git passes over the damaged folder to the outer
// repository, so every command is refused with the reason instead of acting
// there.
TEST(RepositoryKinds, ADamagedGitFolderIsRefusedNeverTheRepositoryAbove) {
  GitRepo home;
  home.write(".bashrc", "export PATH\n");
  std::string home_head = home.commit_all("home");
  home.write(".bashrc", "export TOKEN=secret\n");
  const std::string home_index = testing::read_text(home.path() / ".git" / "index");
  fs::path project = home.path() / "project";
  Host host;

  struct Case {
    const char* name;
    void (*damage)(const fs::path& git_dir);
    const char* reason;
    bool git_goes_above = true;  // else Git itself refuses the folder
  };
  const Case cases[] = {
      {"HEAD emptied", [](const fs::path& g) { testing::write_text(g / "HEAD", ""); }, ".git/HEAD is empty"},
      {"HEAD gone", [](const fs::path& g) { fs::remove(g / "HEAD"); }, ".git/HEAD is missing"},
      {"HEAD garbled", [](const fs::path& g) { testing::write_text(g / "HEAD", "main\n"); },
       ".git/HEAD names neither a branch nor a commit"},
      {"an empty .git folder",
       [](const fs::path& g) {
         fs::remove_all(g);
         fs::create_directory(g);
       },
       ".git is an empty folder"},
      {"no objects folder", [](const fs::path& g) { fs::remove_all(g / "objects"); }, ".git has no objects folder"},
      {"a .git file naming nothing",
       [](const fs::path& g) {
         fs::remove_all(g);
         testing::write_text(g, "gitdir: /nowhere/at/all\n");
       },
       ".git names /nowhere/at/all, which is not a folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    testing::git(home.path(), {"init", "-q", "-b", "main", "project"});
    testing::write_text(project / "main.c", "int main() {}\n");
    testing::git(project, {"add", "main.c"});
    testing::git(project, {"commit", "-q", "-m", "project"});
    testing::write_text(project / "main.c", "int main() { return 0; }\n");
    c.damage(project / ".git");
    std::string p = project.string();
    std::string expected =
        "The Git folder of " + p + " is damaged (" + c.reason + "), so Git does not use it" +
        (c.git_goes_above ? " and would work in the repository at " + real(home.path()) + " instead" : std::string()) +
        ". Nothing was done.";
    EXPECT_TRUE(contains(invoke_err(host, "git_is_repo", {{"path", p}}), expected));
    for (const auto& [command, args] : repository_commands(p)) {
      std::string e = invoke_err(host, command, args);
      EXPECT_TRUE(contains(e, expected)) << command << " answered " << e;
    }
  }
  // The repository above was neither read for the page nor written.
  EXPECT_EQ(trim(home.git({"rev-parse", "HEAD"})), home_head);
  EXPECT_EQ(testing::read_text(home.path() / ".git" / "index"), home_index);
  EXPECT_TRUE(starts_with(home.git({"status", "--porcelain"}), " M .bashrc\n"));

  // With no repository above, the reason alone.
  testing::TempDir plain;
  fs::create_directories(plain.path() / "p" / ".git");
  std::string p = (plain.path() / "p").string();
  EXPECT_EQ(invoke_err(host, "git_is_repo", {{"path", p}}),
            "The Git folder of " + p +
                " is damaged (.git is an empty folder), so Git does not use it. Nothing was done. Repair it, or "
                "clone the repository again.");
}

// core.worktree moves the working tree away from the folder that was opened:
// the page would show one folder's files while Git stages another's.
TEST(RepositoryKinds, AWorkingTreeKeptElsewhereIsRefused) {
  GitRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit_all("init");
  repo.write("f.txt", "shown\n");
  testing::TempDir elsewhere;
  testing::write_text(elsewhere.path() / "f.txt", "staged instead\n");
  Host host;
  std::string p = repo.str();

  repo.git({"config", "core.worktree", elsewhere.path().string()});
  std::string expected = "The repository in " + p + " keeps its working tree in " + real(elsewhere.path()) +
                         " (core.worktree), not in this folder";
  EXPECT_TRUE(contains(invoke_err(host, "git_is_repo", {{"path", p}}), expected));
  for (const auto& [command, args] : repository_commands(p)) {
    std::string e = invoke_err(host, command, args);
    EXPECT_TRUE(contains(e, expected)) << command << " answered " << e;
  }
  repo.git({"config", "--unset", "core.worktree"});
  EXPECT_EQ(repo.git({"ls-files", "--stage", "f.txt"}).substr(7, 40), trim(repo.git({"rev-parse", "HEAD:f.txt"})));

  // Set to the folder itself (as Git does for a submodule's repository), it
  // is an ordinary working tree.
  repo.git({"config", "core.worktree", p});
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["unstaged"], json::parse(R"(["f.txt"])"));
  EXPECT_EQ(invoke_ok(host, "git_is_repo", {{"path", p}}), json({{"isRepo", true}}));
}

// Variables inherited by the window (started from a Git hook, say) never
// point its Git runs at another repository or index.
TEST(RepositoryKinds, InheritedGitVariablesDoNotRedirectCommands) {
  GitRepo opened;
  opened.write("a.txt", "a\n");
  opened.commit_all("opened");
  opened.write("a.txt", "a2\n");
  GitRepo other;
  other.write("o.txt", "o\n");
  std::string other_head = other.commit_all("other");
  ScopedEnv env;
  env.set("GIT_DIR", (other.path() / ".git").string());
  env.set("GIT_WORK_TREE", other.str());
  env.set("GIT_INDEX_FILE", (other.path() / ".git" / "index").string());
  Host host;
  std::string p = opened.str();
  EXPECT_EQ(invoke_ok(host, "git_status", {{"path", p}})["unstaged"], json::parse(R"(["a.txt"])"));
  invoke_ok(host, "git_commit", {{"path", p}, {"message", "second"}});
  env.unset("GIT_DIR");
  env.unset("GIT_WORK_TREE");
  env.unset("GIT_INDEX_FILE");
  EXPECT_EQ(trim(opened.git({"log", "-1", "--format=%s"})), "second");
  EXPECT_EQ(trim(other.git({"rev-parse", "HEAD"})), other_head);
  EXPECT_EQ(other.git({"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace dravelo
