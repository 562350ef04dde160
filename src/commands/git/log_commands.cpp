// git_log (a page of history with Git's graph drawing), git_cherry_pick and
// git_revert.
#include <algorithm>

#include "commands/git/git_command.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

constexpr uint32_t kDefaultLimit = 50;
constexpr uint32_t kMaxLimit = 2000;
// Fields of a commit line, after the graph: mark, id, author, date, subject.
constexpr const char* kLogFormat = "--pretty=format:%m%x1f%H%x1f%an%x1f%ad%x1f%s";
constexpr char kFieldSeparator = '\x1f';

CommandResult log_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto limit = c.args.opt_u32("limit");
  auto range = c.args.opt_text("range");
  auto file = c.args.opt_text("file");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  uint32_t count = limit ? std::clamp(*limit, 1u, kMaxLimit) : kDefaultLimit;
  std::vector<std::string> args{"log", "--graph", "--decorate", "-n" + std::to_string(count), "--date=short",
                                kLogFormat};
  if (range) {
    std::string trimmed = trim(*range);
    // A range is a revision, never an option.
    if (!trimmed.empty()) args.insert(args.end(), {"--end-of-options", trimmed});
  }
  if (file) {
    DRAVELO_ASSIGN_OR_RETURN(std::string relative, validate_repo_relative_path(*file));
    args.insert(args.end(), {"--", relative});
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText(parse_log_output(out.text()));
}

CommandResult pick_or_revert(Call& c, bool revert) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string sha = c.args.text("sha");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(validate_commit_sha(sha));
  std::vector<std::string> args = revert ? std::vector<std::string>{"revert", "--no-edit", sha}
                                         : std::vector<std::string>{"cherry-pick", sha};
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

}  // namespace

ojson parse_log_output(std::string_view text) {
  ojson entries = ojson::array();
  ojson pending = ojson::array();
  for (const std::string& raw : split_lines(text)) {
    std::string line = trim(raw);
    if (line.empty()) continue;
    std::vector<std::string> parts = split(line, kFieldSeparator);
    if (parts.size() < 5) {
      pending.push_back(line);
      continue;
    }
    ojson entry = ojson::object();
    entry["sha"] = parts[1];
    entry["subject"] = parts[4];
    entry["author"] = parts[2];
    entry["date"] = parts[3];
    entry["graph"] = parts[0];
    entry["graphExtra"] = std::move(pending);
    pending = ojson::array();
    entries.push_back(std::move(entry));
  }
  return ojson{{"entries", std::move(entries)}};
}

void register_log_commands(CommandTable& table) {
  table.add("git_log", Shape::Inline, log_command);
  table.add("git_cherry_pick", Shape::Sync, [](Call& c) { return pick_or_revert(c, false); });
  table.add("git_revert", Shape::Sync, [](Call& c) { return pick_or_revert(c, true); });
}

}  // namespace dravelo::git
