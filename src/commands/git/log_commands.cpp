// git_log (a page of history with Git's graph drawing), git_cherry_pick and
// git_revert.
#include <algorithm>

#include "commands/git/git_command.hpp"
#include "git_service/json_text.hpp"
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
    append_paths(args, {relative});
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
  std::string out = "{\"entries\":[";
  std::vector<std::string> pending;  // graph-only lines since the last commit
  bool first_entry = true;
  for (const std::string& raw : split_lines(text)) {
    std::string line = trim(raw);
    if (line.empty()) continue;
    std::vector<std::string> parts = split(line, kFieldSeparator);
    if (parts.size() < 5) {
      pending.push_back(std::move(line));
      continue;
    }
    out += first_entry ? "{" : ",{";
    first_entry = false;
    const std::pair<const char*, const std::string*> fields[] = {
        {"\"sha\":", &parts[1]},    {",\"subject\":", &parts[4]}, {",\"author\":", &parts[2]},
        {",\"date\":", &parts[3]}, {",\"graph\":", &parts[0]},
    };
    for (const auto& [key, value] : fields) {
      out += key;
      append_json_string(out, *value);
    }
    out += ",\"graphExtra\":[";
    for (size_t i = 0; i < pending.size(); ++i) {
      if (i) out += ',';
      append_json_string(out, pending[i]);
    }
    out += "]}";
    pending.clear();
  }
  out += "]}";
  return JsonText::raw(std::move(out));
}

void register_log_commands(CommandTable& table) {
  table.add("git_log", Shape::Inline, log_command);
  table.add("git_cherry_pick", Shape::Sync, [](Call& c) { return pick_or_revert(c, false); });
  table.add("git_revert", Shape::Sync, [](Call& c) { return pick_or_revert(c, true); });
}

}  // namespace dravelo::git
