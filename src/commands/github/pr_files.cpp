// The files a pull request changes, and the whole pull request as one diff.
#include "commands/github/github_commands.hpp"
#include "gh_service/github_api.hpp"

namespace dravelo::github {

namespace {

struct PrFileItem {
  std::string filename;
  std::string status;
  uint64_t additions = 0;
  uint64_t deletions = 0;
  uint64_t changes = 0;
  std::optional<std::string> patch;
  std::optional<std::string> previous_filename;
};

PrFileItem read_pr_file(const strict::Value& v) {
  strict::ObjectReader r(v);
  PrFileItem f;
  f.filename = r.text("filename");
  f.status = r.text("status");
  f.additions = r.u64("additions");
  f.deletions = r.u64("deletions");
  f.changes = r.u64("changes");
  f.patch = r.opt_text("patch");
  f.previous_filename = r.opt_text("previous_filename");
  return f;
}

// A missing patch or previous name leaves its key out.
json pr_file_to_json(const PrFileItem& f) {
  json o = json::object();
  o["filename"] = f.filename;
  o["status"] = f.status;
  o["additions"] = f.additions;
  o["deletions"] = f.deletions;
  o["changes"] = f.changes;
  if (f.patch) o["patch"] = *f.patch;
  if (f.previous_filename) o["previousFilename"] = *f.previous_filename;
  return o;
}

std::string pull_url(const std::string& owner, const std::string& repo, uint64_t number) {
  return api_url(repo_path(owner, repo) + "/pulls/" + std::to_string(number));
}

CommandResult pr_files(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request("GET", pull_url(owner, repo, number) + "/files?per_page=100");
  apply_github_headers(request, token);
  DRAVELO_ASSIGN_OR_RETURN(auto files, read_json(request, "GitHub PR files error: ", [](const strict::Value& v) {
                             return strict::list_of(v, read_pr_file);
                           }));
  json out = json::array();
  for (const auto& f : files) out.push_back(pr_file_to_json(f));
  return JsonText(json{{"files", out}});
}

CommandResult pr_diff(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request("GET", pull_url(owner, repo, number));
  request.header("User-Agent", kUserAgent);
  request.header("Accept", "application/vnd.github.v3.diff");
  request.header("Authorization", "Bearer " + token);
  auto response = http::send(request);
  if (!response.ok()) return std::move(response).take_error();
  if (!response->success()) return err("GitHub PR diff error: " + http::status_text(response->status()));
  DRAVELO_ASSIGN_OR_RETURN(std::string diff, response->text());
  return JsonText(json{{"diff", diff}});
}

}  // namespace

void register_pr_file_commands(CommandTable& table) {
  table.add("github_pr_files", Shape::Sync, pr_files);
  table.add("github_pr_diff", Shape::Sync, pr_diff);
}

}  // namespace dravelo::github
