/*
 * Sets up repositories, runs host commands and builds arguments from status rows for the git
 * tests. A Listing from list_rows, read through invoke_ok, goes into with_rows to make the
 * arguments of a later command. Failed expectations here are recorded but do not end the calling
 * test.
 */
#include "git_test_util.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "git_service/git_context.hpp"
#include "git_service/shown_rows.hpp"
#include "platform/paths.hpp"
#include "support/text.hpp"

namespace dravelo::testing {

void use_git_program(Host& host, const fs::path& program) {
  // The lock guards the write of the shared resolved path.
  std::lock_guard<std::mutex> lock(host.state().git.locator.resolved_mu);
  host.state().git.locator.resolved = program;
}

json invoke_ok(Host& host, const std::string& command, const json& args) {
  Answer a = host.invoke(command, args);
  EXPECT_TRUE(a.ok) << command << " failed: " << a.error;
  return a.value;
}

std::string head_commit(const fs::path& repo) { return trim(git(repo, {"rev-parse", "HEAD"})); }

DivergedClone::DivergedClone(const std::string& local_message) {
  GitRepo seed;
  seed.write("base.txt", "base\n");
  seed.commit_all("base");
  seed.git({"push", "-q", remote.url(), "main"});
  // Cloned before "theirs" is pushed, so the clone starts at "base" and its origin/main stays
  // there until a fetch.
  git(dir.path(), {"clone", "-q", remote.url(), work.string()});
  seed.write("theirs.txt", "theirs\n");
  seed.commit_all("theirs");
  seed.git({"push", "-q", remote.url(), "main"});
  write_text(work / "ours.txt", "ours\n");
  git(work, {"add", "ours.txt"});
  // Verbatim cleanup keeps blank lines, trailing spaces and "#" lines of the message.
  git(work, {"commit", "-q", "--cleanup=verbatim", "-m", local_message});
}

std::string invoke_err(Host& host, const std::string& command, const json& args) {
  Answer a = host.invoke(command, args);
  EXPECT_FALSE(a.ok) << command << " succeeded: " << a.value.dump();
  return a.error;
}

std::string sized_text(size_t size) {
  std::string line = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789ab\n";
  std::string out;
  out.reserve(size);
  while (out.size() + line.size() <= size) out += line;
  out.append(size - out.size(), 'z');
  return out;
}

Listing list_rows(Host& host, const GitRepo& repo, const std::string& lists) {
  git::ListedAt newest;
  for (const auto& entry : fs::recursive_directory_iterator(repo.path())) {
    struct stat st;
    // lstat takes a symlink's own time, not its target's; an entry that can't be read is skipped.
    // The walk includes .git.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    git::ListedAt at{st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    if (at.sec > newest.sec || (at.sec == newest.sec && at.nsec > newest.nsec)) newest = at;
  }
  // A time of whole seconds is compared by the second.
  auto passed = [&](git::ListedAt now) {
    // With a newest change at 100 s and 0 ns, 100.5 s does not pass yet; 101 s does.
    if (newest.nsec == 0) return now.sec > newest.sec;
    return now.sec > newest.sec || (now.sec == newest.sec && now.nsec > newest.nsec);
  };
  while (!passed(git::listed_now())) std::this_thread::yield();
  json status = invoke_ok(host, "git_status", {{"path", repo.str()}});
  Listing listing;
  listing.listed_at = status["listedAt"].get<std::string>();
  for (const char* list : {"unstaged", "untracked"})
    if (lists == "changes" || lists == list)
      for (const auto& row : status[list]) listing.rows.push_back(row);
  return listing;
}

json with_rows(json args, const GitRepo& repo, const Listing& listing) {
  args["path"] = repo.str();
  args["shown"] = listing.rows;
  args["listedAt"] = listing.listed_at;
  return args;
}

}  // namespace dravelo::testing
