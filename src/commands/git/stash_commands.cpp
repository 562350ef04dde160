// Stash: push, list, pop, apply and drop of entries chosen by position.
#include "commands/git/git_command.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

std::string entry_name(uint64_t index) { return "stash@{" + std::to_string(index) + "}"; }

// The commit id of the newest stash entry, empty when there is none.
Result<std::string> stash_head(GitPathCache& cache, const fs::path& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(cache, {"rev-parse", "--quiet", "--verify", "refs/stash"}, repo, kQuery));
  return out.ok() ? out.trimmed_text() : std::string();
}

CommandResult push_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto message = c.args.opt_text("message");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::vector<std::string> args{"stash", "push"};
  if (message && !trim(*message).empty()) args.insert(args.end(), {"-m", *message});
  GitPathCache& cache = state.git_path_cache;
  // Git answers success when there is nothing to put aside; only a new
  // stash entry (refs/stash moved) counts as done.
  DRAVELO_ASSIGN_OR_RETURN(std::string before, stash_head(cache, repo));
  DRAVELO_TRY(run_checked(cache, std::move(args), repo));
  DRAVELO_ASSIGN_OR_RETURN(std::string after, stash_head(cache, repo));
  if (after == before) return err("No local changes to save");
  return JsonText();
}

CommandResult list_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_checked(state.git_path_cache, {"stash", "list", "--format=%gd%x09%s"}, repo, kQuery));
  ojson entries = ojson::array();
  uint64_t index = 0;
  for (const std::string& line : split_lines(out.text())) {
    if (trim(line).empty()) continue;
    size_t tab = line.find('\t');
    ojson entry = ojson::object();
    entry["index"] = index++;
    entry["message"] = tab == std::string::npos ? line : line.substr(tab + 1);
    entries.push_back(std::move(entry));
  }
  return JsonText(ojson{{"entries", std::move(entries)}});
}

// pop and apply act on the newest entry when no index is given; drop needs one.
CommandResult entry_command(Call& c, const char* verb, bool index_required) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  uint64_t index = index_required ? c.args.u64("index") : c.args.opt_u64("index").value_or(0);
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, {"stash", verb, entry_name(index)}, repo));
  // An entry that meets conflicts names them on standard output.
  if (!out.ok()) return err(report_failure_text(out, true));
  return JsonText();
}

}  // namespace

void register_stash_commands(CommandTable& table) {
  table.add("git_stash_push", Shape::Sync, push_command);
  table.add("git_stash_list", Shape::Sync, list_command);
  table.add("git_stash_pop", Shape::Sync, [](Call& c) { return entry_command(c, "pop", false); });
  table.add("git_stash_apply", Shape::Sync, [](Call& c) { return entry_command(c, "apply", false); });
  table.add("git_stash_drop", Shape::Sync, [](Call& c) { return entry_command(c, "drop", true); });
}

}  // namespace dravelo::git
