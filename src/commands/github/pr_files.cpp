// The files a pull request changes, and the whole pull request as one diff.
#include "commands/github/github_commands.hpp"
#include "gh_service/github_api.hpp"
#include "gh_service/github_pages.hpp"
#include "gh_service/record_table.hpp"

namespace dravelo::github {

namespace {

// One changed file. kPrFile ties each member to the key it is read from and the key it is written
// under, so a new member needs a row there too.
struct PrFileItem {
  std::string filename;
  std::string status;
  uint64_t additions = 0;
  uint64_t deletions = 0;
  uint64_t changes = 0;
  // GitHub sends no patch for some files, such as binary ones, so this stays optional.
  std::optional<std::string> patch;
  std::optional<std::string> previous_filename;
};

// A missing patch or previous name leaves its key out.
const RecordTable<PrFileItem> kPrFile = {
    field::text("filename", &PrFileItem::filename, "filename"),
    field::text("status", &PrFileItem::status, "status"),
    field::count("additions", &PrFileItem::additions, "additions"),
    field::count("deletions", &PrFileItem::deletions, "deletions"),
    field::count("changes", &PrFileItem::changes, "changes"),
    field::opt_text("patch", &PrFileItem::patch, "patch", std::nullopt),
    field::opt_text("previous_filename", &PrFileItem::previous_filename, "previousFilename", std::nullopt),
};

// Gives a full address, because pr_diff builds its request by hand; pr_files passes only a path to
// github_request.
std::string pull_url(const std::string& owner, const std::string& repo, uint64_t number) {
  return api_url(repo_path(owner, repo) + "/pulls/" + std::to_string(number));
}

CommandResult pr_files(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  // Every page of the list: GitHub sends 100 files a page, up to 3,000 files.
  http::Request request =
      github_request("GET", repo_path(owner, repo) + "/pulls/" + std::to_string(number) + "/files?per_page=100", token);
  // The reader handles one file record, and read_json_pages applies it across the pages and
  // gathers the results in items.
  DRAVELO_ASSIGN_OR_RETURN(auto files, read_json_pages(request, "GitHub PR files error: ", kPrFile.reader()));
  json out = json::array();
  for (const auto& f : files.items) out.push_back(kPrFile.write(f));
  // "complete" passes on what the page reader reported, so the caller can tell a whole list from a
  // partial one.
  return JsonText(json{{"files", out}, {"complete", files.complete}});
}

// Built without github_request and read_json because the answer is plain diff text, not JSON.
CommandResult pr_diff(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request("GET", pull_url(owner, repo, number));
  request.header("User-Agent", kUserAgent);
  // This media type makes GitHub answer the pull request's address with a diff; the same address
  // otherwise gives a JSON record.
  request.header("Accept", "application/vnd.github.v3.diff");
  request.header("Authorization", "Bearer " + token);
  // Has to be applied before the send, like the headers above.
  bound_github_answer(request);
  auto response = http::send(request);
  // Two separate failures: here no usable response arrived at all, while the next check handles a
  // response with an error status, whose body goes into the message.
  if (!response.ok()) return std::move(response).take_error();
  if (!response->success())
    return err(github_read_error_message("GitHub PR diff error: ", response->status(), body_text_or_empty(*response)));
  DRAVELO_ASSIGN_OR_RETURN(std::string diff, response->text());
  return JsonText(json{{"diff", diff}});
}

}  // namespace

void register_pr_file_commands(CommandTable& table) {
  table.add("github_pr_files", Shape::Sync, pr_files);
  table.add("github_pr_diff", Shape::Sync, pr_diff);
}

}  // namespace dravelo::github
