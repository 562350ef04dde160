// The kinds and texts of failed Git runs, and that each operation of the Git
// layer reports the kind its callers decide on, whatever Git's language.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "git_service/commits.hpp"
#include "git_service/failure.hpp"
#include "git_service/remotes.hpp"
#include "git_service/staging.hpp"
#include "git_service/stash.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_git.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

using testing::GitRepo;
using testing::ScopedEnv;
using testing::TempDir;

// Builds the GitOutput of a finished run by hand, so the texts can be checked without starting
// Git. The defaults stand for the common case, status 128 in the C locale; a test passes the later
// arguments only when the report is on standard output, the locale is the user's, or the status
// matters.
GitOutput failed(std::string err, std::string out = "", bool c_locale = true, int status = 128) {
  GitOutput o;
  o.err = std::move(err);
  o.out = std::move(out);
  o.status = status;
  o.c_locale = c_locale;
  return o;
}

// Each row pairs a run with the kind it must get. The last rows guard the limits: the same "not a
// git repository" text counts as Other once c_locale is false, and "already exists" counts as
// Other when the status is 0, so matching text alone is not enough.
TEST(GitFailureKind, ClassifiedFromRunsInTheCLocaleOnly) {
  struct Case {
    GitOutput out;
    ErrorKind kind;
  } cases[] = {
      {failed("fatal: not a git repository (or any of the parent directories): .git\n"), ErrorKind::NotRepository},
      {failed("error: Committing is not possible because you have unmerged files.\n"), ErrorKind::Unmerged},
      {failed("fatal: Unable to create '/r/.git/index.lock': File exists.\n"), ErrorKind::LockHeld},
      {failed("fatal: The current branch x has no upstream branch.\n"), ErrorKind::NoUpstream},
      {failed(" ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs\n", "", true, 1),
       ErrorKind::Rejected},
      {failed("error: remote origin already exists.\n", "", true, 3), ErrorKind::AlreadyExists},
      {failed("error: pathspec 'x' did not match any file(s) known to git\n", "", true, 1), ErrorKind::NotFound},
      // Some reports come on standard output only.
      {failed("", "nothing to commit, working tree clean\n", true, 1), ErrorKind::NothingToDo},
      {failed("fatal: something else\n"), ErrorKind::Other},
      // The user's language: never matched.
      {failed("fatal: not a git repository\n", "", false), ErrorKind::Other},
      // Not a failure.
      {failed("already exists", "", true, 0), ErrorKind::Other},
  };
  // Both streams go into the message because some rows carry their text on standard output only.
  for (const auto& c : cases) EXPECT_EQ(classify_git_failure(c.out), c.kind) << c.out.err << c.out.out;
}

TEST(GitFailureText, ErrorOutputThenReportThenStatus) {
  // The second argument asks for trimmed text: with true the final line break goes, with false it
  // stays. Standard output is ignored as long as the error output says something.
  EXPECT_EQ(failure_text(failed("fatal: bad\n", "ignored\n"), true), "fatal: bad");
  EXPECT_EQ(failure_text(failed("fatal: bad\n"), false), "fatal: bad\n");
  // Error output of nothing but white space counts as empty, so the report on standard output
  // takes its place.
  EXPECT_EQ(failure_text(failed(" \n", "CONFLICT (content): a\n"), true), "CONFLICT (content): a");
  // With both streams empty the exit status is all that is left to tell.
  EXPECT_EQ(failure_text(failed("", "", true, 5), true), "Git exited with status 5");
  // A stopped merge: its report first, progress meters and displays dropped.
  GitOutput stopped = failed(
      "remote: Enumerating objects: 5, done.\nReceiving objects:  50% (1/2)\rReceiving objects: 100% (2/2), done.\n"
      "From /srv/r\nerror: stop\n",
      "CONFLICT (content): a\n");
  // Unlike failure_text, this joins both streams, standard output first. The two Receiving meters
  // share one line, parted by a carriage return, and go together with the Enumerating line; "From
  // /srv/r" is no progress display and stays before the error.
  EXPECT_EQ(report_failure_text(stopped, true), "CONFLICT (content): a\nFrom /srv/r\nerror: stop");
  EXPECT_EQ(report_failure_text(stopped, false), "CONFLICT (content): a\nFrom /srv/r\nerror: stop\n");
  // An Error made from a run carries the trimmed text and the classified kind together, so callers
  // can decide on the kind without reading the message.
  Error e = git_failure(failed("error: pathspec 'x' did not match any file(s) known to git\n"));
  EXPECT_EQ(e.message, "error: pathspec 'x' did not match any file(s) known to git");
  EXPECT_EQ(e.kind, ErrorKind::NotFound);
}

// A repository folder that cannot be written: the file is named and the
// reason said, for the host's own writes and for Git's lock files (its
// words as Git prints them; a test cannot make a folder unwritable for
// root, so the mapping is checked on that text).
TEST(GitFailureText, AnUnwritableRepositoryFolderIsNamed) {
  struct Case {
    int errnum;
    std::string text;
  } cases[] = {
      {EACCES,
       "Could not create '/r/.git/dravelo-commit': Permission denied (os error 13). The repository folder "
       "'/r/.git' is not writable."},
      {EROFS,
       "Could not create '/r/.git/dravelo-commit': Read-only file system (os error 30). The repository "
       "folder '/r/.git' is not writable."},
      {ENOSPC, "Could not create '/r/.git/dravelo-commit': No space left on device (os error 28)"},
  };
  // The folder named is the parent of the file. Only EACCES and EROFS earn the second sentence, as
  // they concern the folder itself; a full disk (ENOSPC) gets the system's reason alone, since
  // calling the folder not writable would mislead.
  for (const Case& c : cases) EXPECT_EQ(repository_write_failure_text("/r/.git/dravelo-commit", c.errnum), c.text);

  const std::string git_said = "fatal: Unable to create '/r/.git/index.lock': Permission denied";
  // The path is taken from between the quotes of Git's message: '/r/.git/index.lock' gives the
  // folder '/r/.git'. The added line comes after Git's own words and does not replace them.
  EXPECT_EQ(failure_text(failed(git_said + "\n"), true),
            git_said +
                "\nThe repository folder '/r/.git' is not writable: Git cannot create '/r/.git/index.lock' "
                "there.");
  // Untrimmed text still ends in a single line break, which now stands after the added line.
  EXPECT_EQ(failure_text(failed(git_said + "\n"), false),
            git_said +
                "\nThe repository folder '/r/.git' is not writable: Git cannot create '/r/.git/index.lock' "
                "there.\n");
  // A lock held by another Git, and Git's words in the user's language: as Git said them.
  const std::string held = "fatal: Unable to create '/r/.git/index.lock': File exists.";
  // The same sentence with another reason gets no added line: "File exists" means the lock is
  // held, not that the folder refuses writes.
  EXPECT_EQ(failure_text(failed(held + "\n"), true), held);
  // Here c_locale is false, so the text is left as it is even though the words happen to match.
  EXPECT_EQ(failure_text(failed(git_said + "\n", "", false), true), git_said);
}

TEST(GitFailureText, ProgressDisplaysAreKnownByTheirShape) {
  struct Case {
    const char* line;
    bool progress;
  } cases[] = {
      {"remote: Enumerating objects: 5, done.", true},
      {"remote: Counting objects: 100% (5/5), done.", true},
      {"remote: Compressing objects:  40% (2/5)", true},
      {"remote: Total 3 (delta 0), reused 0 (delta 0), pack-reused 0", true},
      {"Receiving objects: 100% (3/3), 268 bytes | 268.00 KiB/s, done.", true},
      {"Resolving deltas: 100% (1/1), completed with 1 local object.", true},
      {"Unpacking objects: 100% (3/3), 268 bytes | 268.00 KiB/s, done.", true},
      {"Delta compression using up to 8 threads", true},
      {"Writing objects: 100% (3/3), 250 bytes | 250.00 KiB/s, done.", true},
      {"Objets reçus: 100% (3/3), fait.", true},
      {"Updating files: 100% (2/2), done.", true},
      {"error: 2 files would be overwritten", false},
      {"CONFLICT (content): Merge conflict in a.txt", false},
      {"From http://127.0.0.1/r", false},
      {" * branch            main       -> FETCH_HEAD", false},
      {"hint: You have divergent branches and need to specify how to reconcile them.", false},
      {"fatal: Need to specify how to reconcile divergent branches.", false},
      {"Total: nothing", false},
      {"remote: error: 1 hook declined", false},
  };
  // The rows pin down what the shape is. "Objets reçus: 100% (3/3), fait." counts although its
  // words are not English, because percentage and counts are there. A "remote: " prefix, a number
  // or the word Total is not enough: "remote: error: 1 hook declined" must reach the user.
  for (const auto& c : cases) EXPECT_EQ(is_progress_line(c.line), c.progress) << c.line;
}

TEST(GitFailureText, PathsReadAsTheUserKnowsThem) {
  GitOutput out = failed(
      "fatal: pathspec ':(literal)nope.txt' did not match any files\n:(literal)a b: bad\n"
      "error: \":(literal)x\" and keep:(literal)inside\n");
  // The ":(literal)" mark goes where a path begins: at the start of a line or right after a single
  // or double quote. In "keep:(literal)inside" it follows a letter, so it is part of the text and
  // stays.
  EXPECT_EQ(failure_text(out, true),
            "fatal: pathspec 'nope.txt' did not match any files\na b: bad\nerror: \"x\" and keep:(literal)inside");
  // The mark is removed from text that came on standard output as well.
  EXPECT_EQ(report_failure_text(failed("", "error: ':(literal)y' is in the way\n"), true), "error: 'y' is in the way");
}

// A repository with one commit, in a process whose Git speaks German.
class GermanGit : public ::testing::Test {
 protected:
  // LC_ALL outranks LANG, and a plain C locale there would make gettext ignore LANGUAGE, so it is
  // unset and not merely left alone.
  ScopedEnv lc_all{"LC_ALL", std::nullopt};
  ScopedEnv lang{"LANG", "C.UTF-8"};
  ScopedEnv language{"LANGUAGE", "de"};
  GitRepo work;
  GitContext git;
  // Members are built in the order they are declared: the language variables are in place before
  // the repository is made, and this line needs both git and work to exist already.
  git::Repo repo{git, work.path()};

  // The commit gives the tests a HEAD and a tracked a.txt; without it the stash, restore and merge
  // cases would fail for other reasons.
  void SetUp() override {
    work.write("a.txt", "a\n");
    work.commit_all("first");
  }
};

TEST_F(GermanGit, KindsDoNotDependOnTheLanguage) {
  // The tree is clean right after SetUp, so there is nothing to stash. The English message below
  // shows that the German setting did not reach the text the kind is read from.
  Status nothing = git::stash_push(repo, std::nullopt);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "No local changes to save");
  EXPECT_EQ(nothing.error_kind(), ErrorKind::NothingToDo);

  // An existing remote counts as added.
  ASSERT_TRUE(git::add_remote(repo, "mirror", "file:///nowhere").ok());
  EXPECT_TRUE(git::add_remote(repo, "mirror", "file:///nowhere").ok());

  work.write("new.txt", "new\n");
  // new.txt is on disk but was not added, so Git does not know the path. The message shows the
  // plain name, without the ":(literal)" mark.
  Status unknown = git::restore_files(repo, {"new.txt"}, false);
  EXPECT_EQ(unknown.error(), "error: pathspec 'new.txt' did not match any file(s) known to git");
  EXPECT_EQ(unknown.error_kind(), ErrorKind::NotFound);

  TempDir plain;
  // A folder of its own, outside the work repository. run_checked turns the failing status into an
  // error with a kind, where run_git would hand the status back to its caller.
  auto outside = run_checked(git, {"rev-parse", "HEAD"}, plain.path(), git::kQuery);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error_kind(), ErrorKind::NotRepository);
}

// Both branches change the same line of a.txt from the same first commit, so the merge cannot
// settle it and leaves the file unmerged. Going back to main relies on the test repository's first
// branch having that name.
TEST_F(GermanGit, ACommitDuringAConflictIsRefusedAsUnmerged) {
  work.git({"checkout", "-q", "-b", "side"});
  work.write("a.txt", "side\n");
  work.commit_all("side");
  work.git({"checkout", "-q", "main"});
  work.write("a.txt", "main\n");
  work.commit_all("main");
  // The result is dropped because the merge is meant to stop on the conflict; what counts is the
  // state it leaves behind.
  testing::git_status_code(work.path(), {"merge", "side"});

  // The refusal names the files still in conflict, here just a.txt, so the user knows what to
  // resolve.
  Result<std::string> refused = git::commit_changes(repo, "merge", std::nullopt);
  EXPECT_EQ(refused.error(), "Cannot commit: resolve the conflicts in these files first: a.txt");
  EXPECT_EQ(refused.error_kind(), ErrorKind::Unmerged);
}

TEST(GitNetwork, ATransportThatGaveUpOnASilentRemoteEndsAsStalled) {
  // What curl and ssh print when the options the runner gives them end a
  // transfer; any other failure keeps Git's own text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"error: RPC failed; curl 28 Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds", true},
      {"Connection timed out during banner exchange", true},
      {"Timeout, server 10.0.0.1 not responding.", true},
      {"ssh: connect to host example.com port 22: Connection timed out", true},
      {"fatal: repository 'x' does not exist", false},
  };
  for (const auto& [text, stalled] : cases) {
    SCOPED_TRACE(text);
    // The stub prints the row's text, then the same fatal line in every row, and ends with 128. As
    // status and last line do not differ, only the transport's own message can tell a stall from
    // another failure.
    testing::StubGit stub("echo '" + text + "' >&2; echo 'fatal: Could not read from remote repository.' >&2", false,
                          128);
    GitContext git;
    // A path already in resolved is used without a search, so run_git starts the stub and not the
    // Git installed on the machine.
    git.locator.resolved = stub.path();
    TempDir work;
    auto r =
        run_git(git, {"fetch"}, work.path(), GitRunOptions{.c_locale = false, .read_only = false, .network = true});
    if (stalled) {
      ASSERT_FALSE(r.ok());
      // The expected text is built from the limit in force, so the test holds when the number of
      // seconds changes.
      EXPECT_EQ(r.error(), stall_text(network_stall_seconds()));
      EXPECT_EQ(r.error_kind(), ErrorKind::Stalled);
    } else {
      // Any other failing run is still an ok result: Git started and ended, and its status 128 is
      // left to the caller.
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->status, 128);
    }
  }
}

}  // namespace
}  // namespace dravelo
