#pragma once
// History pages from one walk of the history per repository.
//
// Without a commit-graph file, `git log --graph` has to walk the whole history
// before it prints its first line, however few commits are asked for. The
// History view asks for 80 commits, then 160, then 240...: each page would walk
// everything again. Instead one `git log --graph -n<max>` is started for the
// repository (and file) and read on a thread of its own while pages are
// answered from what it has printed so far. Git prints the same lines for the
// first N commits whatever the limit, so every page is exactly what a run with
// that limit would answer.
//
// A walk stays valid while the repository's HEAD, its refs and the files that
// change what `git log` reads (shallow, grafts, replace refs, config) stay as
// they were; the check reads a few small files and never starts a process, and
// nothing is ever written into the repository.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "git_service/git_context.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::platform {
class ChildStream;
}

namespace dravelo::git {

// Turns the lines of `git log --graph` in git_log's format into the JSON text
// of each commit entry: {sha, subject, author, date, graph, graphExtra}, where
// graphExtra holds the graph-only lines drawn since the previous commit.
class LogEntryWriter {
 public:
  // One output line without its line break. When it is a commit line, the
  // entry's JSON object text is appended to `entries`.
  void take_line(std::string_view line, std::vector<std::string>& entries);

 private:
  std::vector<std::string> pending_;
};

// {"entries":[...]} made of the first `count` entry texts.
JsonText log_answer(const std::vector<std::string>& entries, size_t count);

// A page asked for as the continuation of a list the page already holds:
// `walk` names the walk its entries came from ("" when it has none yet),
// `skip` how many of that walk's entries it holds.
struct LogContinuation {
  std::string walk;
  uint32_t skip = 0;
};

// What decides whether a walk still answers for a repository: the contents of
// HEAD and of the refs it points to, the identity (inode, size, change time)
// of the packed refs, shallow, grafts and config files, and the replace refs.
// Nothing when the repository keeps its refs in a form read here only by Git
// (reftable) or its files cannot be read.
std::optional<std::string> history_fingerprint(const std::filesystem::path& git_dir,
                                               const std::filesystem::path& common_dir);

class LogWalk;

class LogWalkCache {
 public:
  // The most walks kept; the least recently used one goes first.
  static constexpr size_t kCapacity = 4;

  LogWalkCache();
  ~LogWalkCache();
  LogWalkCache(const LogWalkCache&) = delete;
  LogWalkCache& operator=(const LogWalkCache&) = delete;

  // The answer of `git log --graph` with the history format for `limit`
  // (at most `max_limit`) commits from HEAD of `repo`, of `file` only when
  // given (a repository-relative path already checked). `args` is the full
  // argument list with "-n<max_limit>". Nothing when the walk cannot answer
  // (a repository it cannot check, a walk Git failed): the caller runs Git
  // itself, so errors read as they always have.
  //
  // With `continuation`, the answer also names the walk ("walk"), and when
  // the page's entries came from this very walk it holds only the entries
  // after them ("continued": true), so a page of 2,000 commits does not carry
  // the 1,920 the page already has.
  std::optional<JsonText> page(GitContext& git, const std::filesystem::path& repo,
                               const std::optional<std::string>& file, uint32_t limit,
                               const std::vector<std::string>& args,
                               const std::optional<LogContinuation>& continuation = std::nullopt);

  // How many Git walks were started so far (tests).
  size_t walks_started() const;

 private:
  struct Slot;
  std::shared_ptr<LogWalk> find_or_start(GitContext& git, const std::filesystem::path& repo,
                                         const std::optional<std::string>& file, const std::vector<std::string>& args,
                                         const std::string& fingerprint);
  void forget(const std::shared_ptr<LogWalk>& walk);

  mutable std::mutex mu_;
  std::list<std::shared_ptr<Slot>> slots_;  // most recently used first
  size_t started_ = 0;
};

// The context's walk cache, made on first use.
std::shared_ptr<LogWalkCache> log_walk_cache(GitContext& git);

}  // namespace dravelo::git
