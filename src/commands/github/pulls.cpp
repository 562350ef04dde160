// Pull requests: list, detail, creation, reviewers, labels, merge and update
// (state over REST, the draft flag over GraphQL).
#include "commands/github/github_commands.hpp"
#include "gh_service/github_api.hpp"
#include "gh_service/github_graphql.hpp"
#include "gh_service/pull_records.hpp"
#include "gh_service/record_table.hpp"
#include "gh_service/text_case.hpp"
#include "support/text.hpp"

namespace dravelo::github {

namespace {

// The path shared by detail, merge and update; merge_pr appends "/merge" to it.
std::string pull_path(const std::string& owner, const std::string& repo, uint64_t number) {
  return repo_path(owner, repo) + "/pulls/" + std::to_string(number);
}

// Sign-in is optional here: the token may be absent, and the request is then made without one. The
// other commands in this group that reach GitHub require a token.
CommandResult list_prs(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  auto token = optional_github_token(state.github);
  http::Request request = github_request("GET", repo_path(owner, repo) + "/pulls?state=open", token);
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
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request = github_request("GET", pull_path(owner, repo, number), token);
  DRAVELO_ASSIGN_OR_RETURN(auto pr, read_json(request, "GitHub get PR error: ", read_pull_request_detail));
  // Owner and repo come from the caller's arguments and are passed along with the web base
  // address, since the conversion takes them besides the record itself.
  return JsonText(pull_request_detail_to_json(pr, owner, repo, Endpoints::current().github_web_base));
}

// A label as list_labels reads and writes it; only the description may be missing.
struct LabelItem {
  std::string name;
  std::string color;
  std::optional<std::string> description;
};

// The description row has a fallback text, so the key is written even for a label that has no
// description.
const RecordTable<LabelItem> kLabelItem = {
    field::text("name", &LabelItem::name, "name"),
    field::text("color", &LabelItem::color, "color"),
    field::opt_text("description", &LabelItem::description, "description", ""),
};

CommandResult list_labels(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request = github_request("GET", repo_path(owner, repo) + "/labels?per_page=100", token);
  DRAVELO_ASSIGN_OR_RETURN(auto labels, read_json(request, "GitHub list labels error: ", [](const strict::Value& v) {
                             return strict::list_of(v, kLabelItem.reader());
                           }));
  json out = json::array();
  for (const auto& l : labels) out.push_back(kLabelItem.write(l));
  return JsonText(json{{"labels", out}});
}

// The part of GitHub's answer to a creation that the caller gets back. The address is read from
// "html_url", the web page, and written as "url".
struct CreatedPullRequest {
  uint64_t number = 0;
  std::string title;
  std::string html_url;
};

const RecordTable<CreatedPullRequest> kCreatedPullRequest = {
    field::count("number", &CreatedPullRequest::number, "number"),
    field::text("title", &CreatedPullRequest::title, "title"),
    field::text("html_url", &CreatedPullRequest::html_url, "url"),
};

// The pull request exists once send_write succeeds. An error from decoding the answer afterwards
// therefore does not mean that nothing was created, and a blind retry would ask for a second one.
CommandResult create_pr(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  std::string title = c.args.text("title");
  std::optional<std::string> body = c.args.opt_text("body");
  std::string head = c.args.text("head");
  std::string base = c.args.text("base");
  std::optional<bool> draft = c.args.opt_bool("draft");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));

  json payload = json::object();
  payload["title"] = title;
  // Body and draft are sent even when the caller left them out, as an empty text and false, so the
  // payload has the same five keys each time.
  payload["body"] = body.value_or("");
  payload["head"] = head;
  payload["base"] = base;
  payload["draft"] = draft.value_or(false);
  http::Request request = github_request("POST", repo_path(owner, repo) + "/pulls", token);
  request.json_body(payload);
  DRAVELO_ASSIGN_OR_RETURN(auto response, send_write(request, "GitHub create PR error: "));
  DRAVELO_ASSIGN_OR_RETURN(auto created, response.decode(kCreatedPullRequest.reader()));
  return JsonText(kCreatedPullRequest.write(created));
}

// Posts a list of names to one of the pull request's list endpoints. An empty
// list sends nothing and needs no sign-in.
CommandResult post_name_list(Call& c, const char* list_key, const char* collection, const char* endpoint,
                             const char* prefix) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  std::vector<std::string> names = c.args.text_list(list_key);
  // Comes after the arguments are read and before the token is required, so a bad number is still
  // reported while an empty list succeeds when signed out.
  if (names.empty()) return JsonText();
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  // With number 7, set_pr_labels ends the path in "/issues/7/labels" and request_reviewers ends it
  // in "/pulls/7/requested_reviewers".
  http::Request request =
      github_request("POST", repo_path(owner, repo) + collection + std::to_string(number) + endpoint, token);
  // list_key serves twice: it names the caller's argument and the key in GitHub's payload, so the
  // two have to stay spelled alike.
  request.json_body(json{{list_key, names}});
  DRAVELO_TRY(send_write(request, prefix));
  return JsonText();
}

CommandResult request_reviewers(Call& c) {
  return post_name_list(c, "reviewers", "/pulls/", "/requested_reviewers", "Request reviewers failed: ");
}

// Goes through the issues endpoint because GitHub treats a pull request as an issue where labels
// are concerned. A POST there adds to the labels already present and removes none.
CommandResult set_pr_labels(Call& c) {
  return post_name_list(c, "labels", "/issues/", "/labels", "Set PR labels failed: ");
}

// GitHub's answer to a merge. merge_pr looks at the merged flag before it reports success, and
// writes the record back only when that flag is true.
struct MergePullResponse {
  bool merged = false;
  std::optional<std::string> message;
  std::string sha;
};

// The fallback message can claim a merge because this table writes only after merge_pr has
// returned an error for an answer with merged set to false.
const RecordTable<MergePullResponse> kMergePullResponse = {
    field::flag("merged", &MergePullResponse::merged, "merged"),
    field::opt_text("message", &MergePullResponse::message, "message", "Pull request merged"),
    field::text("sha", &MergePullResponse::sha, "sha"),
};

// Adds `key` with the trimmed value when the value is given and not blank.
void put_trimmed(json& body, const char* key, const std::optional<std::string>& value) {
  if (!value) return;
  std::string t = trim(*value);
  if (!t.empty()) body[key] = t;
}

// The method is checked before the token is required, so a wrong word is reported even when signed
// out. The optional texts are trimmed, and blank ones are left out of the request.
CommandResult merge_pr(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  std::string merge_method = c.args.text("mergeMethod");
  std::optional<std::string> commit_title = c.args.opt_text("commitTitle");
  std::optional<std::string> commit_message = c.args.opt_text("commitMessage");
  std::optional<std::string> sha = c.args.opt_text("sha");

  // Any letter case is accepted and the lowered word is what gets sent: "Squash" becomes "squash".
  std::string method = lower_for_match(merge_method);
  if (method != "merge" && method != "squash" && method != "rebase")
    return err("mergeMethod must be merge, squash, or rebase");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));

  json body = json::object();
  body["merge_method"] = method;
  put_trimmed(body, "commit_title", commit_title);
  put_trimmed(body, "commit_message", commit_message);
  // When given, GitHub merges only if the head of the pull request is still at this commit, which
  // protects against merging pushes the caller has not seen. A blank value drops that condition.
  put_trimmed(body, "sha", sha);
  http::Request request = github_request("PUT", pull_path(owner, repo, number) + "/merge", token);
  request.json_body(body);
  // The failure text is passed without a closing ": " here, unlike the prefixes given to read_json
  // and send_write.
  DRAVELO_ASSIGN_OR_RETURN(auto response, send_detailed_write(request, "Merge pull request failed"));
  DRAVELO_ASSIGN_OR_RETURN(auto merged, response.decode(kMergePullResponse.reader()));
  // A success status whose answer says nothing was merged is a failure.
  if (!merged.merged)
    return err(std::string("Merge pull request failed: ") +
               merged.message.value_or("GitHub did not merge the pull request"));
  return JsonText(kMergePullResponse.write(merged));
}

// Shared by the REST calls, the GraphQL call and still_text, so each failure of an update starts
// alike. It has no ": " at the end; still_text adds its own.
constexpr const char* kUpdateFailed = "Update pull request failed";

// What the update answers about a pull request, and its GraphQL node id.
struct PullState {
  uint64_t number = 0;
  // Needed only to address the draft mutations. kPullState always reads it, a detail record may
  // lack it, and kGraphqlPull leaves it unset.
  std::optional<std::string> node_id;
  std::string state;  // "open" or "closed", as the REST API writes it
  bool draft = false;
  bool merged = false;  // closed by a merge (it cannot be reopened)
  std::string title;
  std::string url;
};

// Values are matched to members by position, in the order PullState declares them. Draft and
// merged, or title and url, could be swapped without a compile error, so change both places
// together. A missing flag counts as false.
PullState pull_state_from(const PullRequestDetail& pr) {
  return {pr.number, pr.node_id, pr.state, pr.draft.value_or(false), pr.merged.value_or(false), pr.title, pr.html_url};
}

// The few members of a REST pull-request record that a draft change needs;
// the update answers with them.
const RecordTable<PullState> kPullState = {
    field::count("number", &PullState::number, "number"),
    field::custom<PullState>([](const strict::ObjectReader& r, PullState& p) { p.node_id = r.text("node_id"); }),
    field::text("state", &PullState::state, "state"),
    field::custom<PullState>(
        [](const strict::ObjectReader& r, PullState& p) { p.draft = r.opt_bool("draft").value_or(false); },
        field::detail::copy_to("draft", &PullState::draft)),
    field::custom<PullState>(
        [](const strict::ObjectReader& r, PullState& p) { p.merged = r.opt_bool("merged").value_or(false); },
        field::detail::copy_to("merged", &PullState::merged)),
    field::text("title", &PullState::title, "title"),
    field::text("html_url", &PullState::url, "url"),
};

// The pull request a draft mutation answers with. GraphQL writes the state in
// capitals and knows MERGED, which the REST API reports as closed.
const RecordTable<PullState> kGraphqlPull = {
    field::count("number", &PullState::number, nullptr),
    field::text("title", &PullState::title, nullptr),
    field::text("url", &PullState::url, nullptr),
    field::custom<PullState>([](const strict::ObjectReader& r, PullState& p) {
      // Brings GraphQL's words into REST form: "OPEN" becomes "open", while "MERGED" sets merged
      // and becomes "closed". update_pr can then return either kind of answer in the same shape.
      std::string state = lower_for_match(r.text("state"));
      p.merged = state == "merged";
      p.state = p.merged ? "closed" : state;
    }),
    field::flag("isDraft", &PullState::draft, nullptr),
};

// GitHub's REST API does not change the draft flag (it accepts "draft" and
// ignores it), so the flag is changed with these GraphQL mutations on the
// pull request's node id.
constexpr const char* kMarkReadyMutation =
    "mutation($id: ID!) { markPullRequestReadyForReview(input: {pullRequestId: $id}) "
    "{ pullRequest { number title url state isDraft } } }";
// Both mutations ask for the same five fields, which are the ones kGraphqlPull reads; a field
// added to that table has to be added to both texts.
constexpr const char* kConvertToDraftMutation =
    "mutation($id: ID!) { convertPullRequestToDraft(input: {pullRequestId: $id}) "
    "{ pullRequest { number title url state isDraft } } }";

// Picks one of the two mutations and returns the pull request as GitHub shows it afterwards. The
// caller still has to compare the draft flag with what it asked for.
Result<PullState> set_draft_flag(const std::string& token, const std::string& node_id, bool draft) {
  // GraphQL puts its answer under the name of the mutation, so this name has to match the mutation
  // text chosen on the next line.
  const char* field = draft ? "convertPullRequestToDraft" : "markPullRequestReadyForReview";
  return send_graphql(token, draft ? kConvertToDraftMutation : kMarkReadyMutation, json{{"id", node_id}}, kUpdateFailed,
                      [field](const strict::Value& data) {
                        // Unwraps two levels, first the mutation's name and then "pullRequest",
                        // before the table reads the record.
                        return strict::ObjectReader(data).record(field, [](const strict::Value& payload) {
                          return strict::ObjectReader(payload).record("pullRequest", kGraphqlPull.reader());
                        });
                      });
}

// The message for a change GitHub accepted but did not show as made, for example "Update pull
// request failed: GitHub still shows pull request #12 as closed".
std::string still_text(const PullState& p, const std::string& shown_as) {
  return std::string(kUpdateFailed) + ": GitHub still shows pull request #" + std::to_string(p.number) + " as " +
         shown_as;
}

// Changes the state first and the draft flag second, as separate requests. They are not undone
// together: if the draft step fails, the caller gets an error although the state change has
// already been made.
CommandResult update_pr(Call& c) {
  AppState& state = c.state("appState");
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  std::optional<std::string> new_state = c.args.opt_text("state");
  std::optional<bool> draft = c.args.opt_bool("draft");

  std::optional<std::string> state_word;
  if (new_state) {
    // The lowered word is kept because it is both sent to GitHub and compared with the state in
    // the answer.
    state_word = lower_for_match(*new_state);
    if (*state_word != "open" && *state_word != "closed") return err("state must be open or closed");
  }
  // The final write relies on this check: with at least one change requested, one of the two
  // blocks below fills current.
  if (!new_state && !draft) return err("Provide state and/or draft to update the pull request");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));

  // Each change counts only when GitHub's answer shows it made.
  std::optional<PullState> current;
  if (state_word) {
    http::Request request = github_request("PATCH", pull_path(owner, repo, number), token);
    request.json_body(json{{"state", *state_word}});
    DRAVELO_ASSIGN_OR_RETURN(auto response, send_detailed_write(request, kUpdateFailed));
    DRAVELO_ASSIGN_OR_RETURN(auto pr, response.decode(read_pull_request_detail));
    current = pull_state_from(pr);
    if (current->state != *state_word) return err(still_text(*current, current->state));
  }
  if (draft) {
    // The answer to a state change is reused when it carries a node id. Otherwise, as when only
    // draft was given, the pull request is fetched to learn its node id and present flag.
    if (!current || !current->node_id) {
      http::Request request = github_request("GET", pull_path(owner, repo, number), token);
      DRAVELO_ASSIGN_OR_RETURN(auto response, send_detailed_write(request, kUpdateFailed));
      DRAVELO_ASSIGN_OR_RETURN(current, response.decode(kPullState.reader()));
    }
    // When the flag already has the wanted value no mutation is sent, and the record at hand is
    // the answer.
    if (current->draft != *draft) {
      // Replaces the whole record with the mutation's answer, which has no node id, so the id has
      // to be used before this point.
      DRAVELO_ASSIGN_OR_RETURN(current, set_draft_flag(token, *current->node_id, *draft));
      // The text names the opposite of the request: asking for a draft and getting none reports
      // "ready for review".
      if (current->draft != *draft) return err(still_text(*current, *draft ? "ready for review" : "a draft"));
    }
  }
  return JsonText(kPullState.write(*current));
}

}  // namespace

void register_pull_commands(CommandTable& table) {
  table.add("github_list_prs", Shape::Sync, list_prs);
  table.add("github_get_pr", Shape::Sync, get_pr);
  table.add("github_list_labels", Shape::Sync, list_labels);
  table.add("github_create_pr", Shape::Sync, create_pr);
  table.add("github_request_reviewers", Shape::Sync, request_reviewers);
  table.add("github_set_pr_labels", Shape::Sync, set_pr_labels);
  table.add("github_merge_pr", Shape::Sync, merge_pr);
  table.add("github_update_pr", Shape::Sync, update_pr);
}

}  // namespace dravelo::github
