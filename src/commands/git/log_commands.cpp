// git_log (a page of history with Git's graph drawing), git_cherry_pick and
// git_revert.
#include <algorithm>

#include "commands/git/git_command.hpp"
#include "git_service/history.hpp"
#include "lib/path_guard.hpp"

namespace dravelo::git {

namespace {

constexpr uint32_t kDefaultLimit = 50;

CommandResult log_command(Call& c) {
  RepoArgs args(c);
  auto limit = c.args.opt_u32("limit");
  auto range = c.args.opt_text("range");
  auto file = c.args.opt_text("file");
  auto walk = c.args.opt_text("walk");
  auto skip = c.args.opt_u32("skip");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  LogQuery query;
  query.count = limit ? std::clamp(*limit, 1u, kMaxLogCount) : kDefaultLimit;
  query.range = range;
  if (file) {
    DRAVELO_ASSIGN_OR_RETURN(query.file, validate_repo_relative_path(*file));
  }
  if (walk) query.continuation = LogContinuation{*walk, skip.value_or(0)};
  return git_log(repo, query);
}

CommandResult pick_or_revert(Call& c, bool revert) {
  RepoArgs args(c);
  std::string sha = c.args.text("sha");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(validate_commit_sha(sha));
  DRAVELO_ASSIGN_OR_RETURN(std::string printed, pick_commit(repo, sha, revert));
  return with_printed(json::object(), printed);
}

}  // namespace

void register_log_commands(CommandTable& table) {
  table.add("git_log", Shape::Inline, log_command);
  table.add("git_cherry_pick", Shape::Sync, [](Call& c) { return pick_or_revert(c, false); });
  table.add("git_revert", Shape::Sync, [](Call& c) { return pick_or_revert(c, true); });
}

}  // namespace dravelo::git
