// Tags: git_tag_list, git_tag_create (annotated with a message, lightweight
// without) and git_tag_delete. Tag names follow "--" and may not begin
// with "-". Names are listed as the part after "refs/tags/" (never Git's
// shortened, disambiguated form), which is what "tag -d" takes back.
#include "commands/git/git_command.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

CommandResult list_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_checked(state.git_path_cache,
                  {"for-each-ref", "--format=%(refname:lstrip=2)%00%(contents:subject)", "refs/tags/"}, repo,
                  kQuery));
  json entries = json::array();
  for (const std::string& line : split_lines(out.text())) {
    size_t nul = line.find('\0');
    if (nul == std::string::npos) continue;
    json entry = {{"name", line.substr(0, nul)}};
    std::string message = line.substr(nul + 1);
    if (!message.empty()) entry["message"] = message;
    entries.push_back(std::move(entry));
  }
  return JsonText(json{{"entries", std::move(entries)}});
}

CommandResult create_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string name = c.args.text("name");
  auto message = c.args.opt_text("message");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(refuse_option_like(name, "Invalid tag name"));
  std::vector<std::string> args{"tag"};
  if (message && !trim(*message).empty()) args.insert(args.end(), {"-a", "-m", *message});
  args.insert(args.end(), {"--", name});
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText(json{{"name", name}});
}

CommandResult delete_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string name = c.args.text("name");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(refuse_option_like(name, "Invalid tag name"));
  DRAVELO_TRY(run_checked(state.git_path_cache, {"tag", "-d", "--", name}, repo));
  return JsonText();
}

}  // namespace

void register_tag_commands(CommandTable& table) {
  table.add("git_tag_list", Shape::Inline, list_command);
  table.add("git_tag_create", Shape::Sync, create_command);
  table.add("git_tag_delete", Shape::Sync, delete_command);
}

}  // namespace dravelo::git
