// Pull requests: list, detail, creation, reviewers, labels, merge and update.
#include "commands/github/github_commands.hpp"
#include "gh_service/github_api.hpp"
#include "gh_service/pull_records.hpp"

namespace dravelo::github {

namespace {

std::string pull_path(const std::string& owner, const std::string& repo, uint64_t number) {
  return repo_path(owner, repo) + "/pulls/" + std::to_string(number);
}

CommandResult list_prs(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  auto token = optional_github_token(state);
  http::Request request("GET", api_url(repo_path(owner, repo) + "/pulls?state=open"));
  apply_github_headers(request, token);
  DRAVELO_ASSIGN_OR_RETURN(auto items, read_json(request, "GitHub API error: ", [](const strict::Value& v) {
                             return strict::list_of(v, read_pull_request_item);
                           }));
  json pulls = json::array();
  for (const auto& item : items) pulls.push_back(pull_request_item_to_json(item));
  return JsonText(json{{"pulls", pulls}});
}

CommandResult get_pr(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state));
  http::Request request("GET", api_url(pull_path(owner, repo, number)));
  apply_github_headers(request, token);
  DRAVELO_ASSIGN_OR_RETURN(auto pr, read_json(request, "GitHub get PR error: ", read_pull_request_detail));
  return JsonText(pull_request_detail_to_json(pr, owner, repo, Endpoints::current().github_web_base));
}

}  // namespace

void register_pull_commands(CommandTable& table) {
  table.add("github_list_prs", Shape::Sync, list_prs);
  table.add("github_get_pr", Shape::Sync, get_pr);
}

}  // namespace dravelo::github
