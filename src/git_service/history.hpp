#pragma once
// History: a page of the commit log with Git's graph drawing, cherry-pick and
// revert.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git_service/log_walk.hpp"
#include "git_service/repo.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// The most commits one page holds.
inline constexpr uint32_t kMaxLogCount = 2000;

struct LogQuery {
  uint32_t count = 50;               // 1 to kMaxLogCount
  std::optional<std::string> range;  // a revision range instead of HEAD's history
  std::optional<std::string> file;   // a repository-relative path, already checked
  std::optional<LogContinuation> continuation;
};

// {"entries": [{sha, subject, author, date, graph, graphExtra}...]}. Pages
// of HEAD's history come from one walk kept for the repository (see
// log_walk.hpp); ranges are small one-off lists.
Result<JsonText> git_log(const Repo& repo, const LogQuery& query);

// The answer of git_log from `git log --graph` output in its format.
JsonText parse_log_output(std::string_view text);

// Whether `sha` names a commit with more than one parent.
Result<bool> is_merge_commit(GitContext& git, const std::filesystem::path& repo, const std::string& sha);

// Cherry-picks or reverts `sha` (checked by the caller). A merge is reverted
// against its first parent. One that stops on conflicts fails with Git's
// report, which names them; every failure says what state it left (see
// with_state_left). A success answers what Git and the hooks printed.
Result<std::string> pick_commit(const Repo& repo, const std::string& sha, bool revert);

}  // namespace dravelo::git
