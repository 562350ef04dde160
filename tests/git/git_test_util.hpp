#pragma once
// Helpers of the git family's tests: a Host over real repositories, and a
// recording stand-in for Git (support/stub_git.hpp) where the exact argument
// list is what matters.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/git_repo.hpp"
#include "support/invoke.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_git.hpp"

namespace dravelo::testing {

// Makes the host run `git` as found at `program` (skipping the search).
void use_git_program(Host& host, const fs::path& program);

// Invokes a command that must succeed and returns its value.
json invoke_ok(Host& host, const std::string& command, const json& args);
// Invokes a command that must fail and returns its error text.
std::string invoke_err(Host& host, const std::string& command, const json& args);

// The text of a file of `size` bytes made of repeated lines.
std::string sized_text(size_t size);

// The commit id HEAD names in the repository at `repo`.
std::string head_commit(const fs::path& repo);

// What the Changes view sends for an action on all rows of lists: the rows
// of the status it showed ("changes": unstaged then untracked, or one of
// "unstaged", "untracked") and when that status was read ("listedAt").
struct Listing {
  json rows = json::array();
  std::string listed_at;
};

// Reads the status as the view does. A file written just before it carries
// the same clock tick as the reading and would count as changed since: it
// first waits until the clock has passed the newest change of the tree.
Listing list_rows(Host& host, const GitRepo& repo, const std::string& lists);

// `args` with "path", "shown" and "listedAt" of `listing`.
json with_rows(json args, const GitRepo& repo, const Listing& listing);

// A clone ("work") whose branch and its upstream have each gained a commit
// since they parted: the remote has "theirs.txt", the clone "ours.txt",
// committed with `local_message` exactly as given.
struct DivergedClone {
  GitRepo remote = GitRepo::bare();
  TempDir dir;
  fs::path work = dir.path() / "work";

  explicit DivergedClone(const std::string& local_message = "ours");
};

}  // namespace dravelo::testing
