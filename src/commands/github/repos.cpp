// Repository search, trending repositories, the user's repositories and
// Actions runs.
#include <algorithm>

#include "commands/github/github_commands.hpp"
#include "gh_service/github_api.hpp"
#include "gh_service/repo_records.hpp"
#include "support/text.hpp"

namespace dravelo::github {

namespace {

// Search answers with an object that holds the repositories under "items"; the rest of that object
// is not read.
std::vector<SearchRepoItem> read_search_response(const strict::Value& v) {
  return strict::ObjectReader(v).list("items", read_search_repo_item);
}

// Used by search, trending and the user's own repositories, so all three answer in the same shape.
JsonText repos_result(const std::vector<SearchRepoItem>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(search_repo_item_to_json(item));
  return JsonText(json{{"repos", out}});
}

// The search request shared by search and trending.
CommandResult search(const std::optional<std::string>& token, const std::string& text, const char* prefix) {
  // The whole query is encoded at once, so the spaces, ":" and ">" that trending puts into it
  // reach GitHub as part of q.
  http::Request request = github_request(
      "GET", "/search/repositories?q=" + encode_query_component(text) + "&sort=stars&order=desc&per_page=30", token);
  DRAVELO_ASSIGN_OR_RETURN(auto items, read_json(request, prefix, read_search_response));
  return repos_result(items);
}

CommandResult search_repos(Call& c) {
  AppState& state = c.state();
  std::string query = c.args.text("query");
  auto token = optional_github_token(state.github);
  std::string text = trim(query);
  // Checked after trimming, so a query of spaces is refused without a request.
  if (text.empty()) return err("Search query is required");
  return search(token, text, "GitHub search error: ");
}

// Trending is an ordinary search by stars, limited to repositories created after a start date
// worked out from the current time.
CommandResult trending(Call& c) {
  AppState& state = c.state();
  std::optional<std::string> language = c.args.opt_text("language");
  auto token = optional_github_token(state.github);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(wall_clock_now().time_since_epoch()).count();
  std::string text = "created:>" + trending_start_date(now);
  if (language) {
    std::string lang = trim(*language);
    // A blank language or exactly "all" adds no filter; " rust " adds " language:rust" after the
    // date.
    if (!lang.empty() && lang != "all") text += " language:" + lang;
  }
  return search(token, text, "GitHub trending error: ");
}

// Needs a token because "/user/repos" means the signed-in user. The answer is a bare array, so it
// is read with list_of and not through read_search_response.
CommandResult list_my_repos(Call& c) {
  AppState& state = c.state();
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request = github_request(
      "GET", "/user/repos?sort=updated&per_page=50&affiliation=owner,collaborator,organization_member", token);
  DRAVELO_ASSIGN_OR_RETURN(auto items, read_json(request, "GitHub my repos error: ", [](const strict::Value& v) {
                             return strict::list_of(v, read_search_repo_item);
                           }));
  return repos_result(items);
}

CommandResult list_runs(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  std::optional<uint32_t> limit = c.args.opt_u32("limit");
  auto token = optional_github_token(state.github);
  // Keeps the page size between 1 and 30: no limit gives 5, 0 gives 1 and 100 gives 30.
  uint32_t per_page = std::clamp<uint32_t>(limit.value_or(5), 1, 30);
  http::Request request =
      github_request("GET", repo_path(owner, repo) + "/actions/runs?per_page=" + std::to_string(per_page), token);
  DRAVELO_ASSIGN_OR_RETURN(auto runs, read_json(request, "GitHub Actions API error: ", [](const strict::Value& v) {
                             // The runs sit under "workflow_runs" inside an object, so the list is
                             // taken from that key.
                             return strict::ObjectReader(v).list("workflow_runs", read_workflow_run);
                           }));
  json out = json::array();
  for (const auto& run : runs) out.push_back(workflow_run_to_json(run));
  return JsonText(json{{"runs", out}});
}

}  // namespace

void register_repo_commands(CommandTable& table) {
  table.add("github_search_repos", Shape::Sync, search_repos);
  table.add("github_trending", Shape::Sync, trending);
  table.add("github_list_my_repos", Shape::Sync, list_my_repos);
  table.add("github_list_runs", Shape::Sync, list_runs);
}

}  // namespace dravelo::github
