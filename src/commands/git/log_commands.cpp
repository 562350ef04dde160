// git_log (a page of history with Git's graph drawing), git_cherry_pick and
// git_revert.
#include <algorithm>

#include "commands/git/git_command.hpp"
#include "commands/git/log_walk.hpp"
#include "git_service/json_text.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

constexpr uint32_t kDefaultLimit = 50;
constexpr uint32_t kMaxLimit = 2000;
// Fields of a commit line, after the graph: mark, id, author, date, subject.
constexpr const char* kLogFormat = "--pretty=format:%m%x1f%H%x1f%an%x1f%ad%x1f%s";

CommandResult log_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto limit = c.args.opt_u32("limit");
  auto range = c.args.opt_text("range");
  auto file = c.args.opt_text("file");
  auto walk = c.args.opt_text("walk");
  auto skip = c.args.opt_u32("skip");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  uint32_t count = limit ? std::clamp(*limit, 1u, kMaxLimit) : kDefaultLimit;
  std::vector<std::string> args{"log", "--graph", "--decorate", "-n" + std::to_string(count), "--date=short",
                                kLogFormat};
  std::optional<std::string> relative;
  if (range) {
    std::string trimmed = trim(*range);
    // A range is a revision, never an option.
    if (!trimmed.empty()) args.insert(args.end(), {"--end-of-options", trimmed});
  }
  if (file) {
    DRAVELO_ASSIGN_OR_RETURN(relative, validate_repo_relative_path(*file));
    append_paths(args, {*relative});
  }
  // Pages of HEAD's history (the History view asks for ever longer ones) come
  // from one walk kept for the repository; ranges are small one-off lists.
  if (!range) {
    std::vector<std::string> walk_args = args;
    walk_args[3] = "-n" + std::to_string(kMaxLimit);
    std::optional<LogContinuation> continuation;
    if (walk) continuation = LogContinuation{*walk, skip.value_or(0)};
    if (auto page = log_walk_cache(state)->page(state.git_path_cache, repo, relative, count, walk_args, continuation))
      return std::move(*page);
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(state.git_path_cache, std::move(args), repo, kQuery));
  return parse_log_output(out.text());
}

CommandResult pick_or_revert(Call& c, bool revert) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string sha = c.args.text("sha");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(validate_commit_sha(sha));
  std::vector<std::string> args = revert ? std::vector<std::string>{"revert", "--no-edit", sha}
                                         : std::vector<std::string>{"cherry-pick", sha};
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, std::move(args), repo));
  // A pick or revert that stops on conflicts names them on standard output.
  if (!out.ok()) return err(report_failure_text(out, true));
  return JsonText();
}

}  // namespace

JsonText parse_log_output(std::string_view text) {
  // Written straight to JSON text: a page of history is thousands of small
  // records, and building a document first would cost more than parsing.
  LogEntryWriter writer;
  std::vector<std::string> entries;
  for (const std::string& line : split_lines(text)) writer.take_line(line, entries);
  return log_answer(entries, entries.size());
}

void register_log_commands(CommandTable& table) {
  table.add("git_log", Shape::Inline, log_command);
  table.add("git_cherry_pick", Shape::Sync, [](Call& c) { return pick_or_revert(c, false); });
  table.add("git_revert", Shape::Sync, [](Call& c) { return pick_or_revert(c, true); });
}

}  // namespace dravelo::git
