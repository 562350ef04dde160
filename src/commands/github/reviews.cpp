// Reviews of a pull request: submitting one, listing reviews and line comments.
#include "commands/github/github_commands.hpp"
#include "gh_service/github_api.hpp"
#include "gh_service/github_pages.hpp"
#include "gh_service/review_records.hpp"
#include "gh_service/text_case.hpp"
#include "support/text.hpp"

namespace dravelo::github {

namespace {

// One decoded line comment, its text kept as the front end sent it. The rules on blank bodies,
// side and line are applied later in submit_review. The default line of 0 is a value that
// submit_review refuses.
struct SubmitReviewComment {
  std::string path;
  std::string body;
  uint64_t line = 0;
  std::string side;
  std::optional<std::string> subject_type;
};

// One line comment as the front end sends it; unknown keys are ignored.
SubmitReviewComment decode_comment(const json& v) {
  // Type is checked before any lookup, because find on a JSON value that is no object yields end()
  // and would be reported as a missing `path`.
  if (!v.is_object()) throw_invalid_type(v, "struct SubmitReviewComment");
  // Returns a reference into v, so nothing is copied before decoding. A key that is present but
  // null counts as found and goes on to the field's decoder.
  auto field = [&](const char* key) -> const json& {
    auto it = v.find(key);
    if (it == v.end()) throw DecodeError(std::string("missing field `") + key + "`");
    return *it;
  };
  SubmitReviewComment c;
  c.path = decode_string(field("path"));
  c.body = decode_string(field("body"));
  // The upper limit is the full 64-bit range; the lower bound of 1 is left to submit_review, which
  // has its own message for 0.
  c.line = decode_unsigned(field("line"), std::numeric_limits<uint64_t>::max(), "u64");
  c.side = decode_string(field("side"));
  // An absent key and a null both leave subject_type unset, unlike the four fields above, whose
  // absence throws.
  auto st = v.find("subjectType");
  if (st != v.end() && !st->is_null()) c.subject_type = decode_string(*st);
  return c;
}

std::vector<SubmitReviewComment> decode_comments(const json& v) {
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<SubmitReviewComment> out;
  // A DecodeError from one item leaves the loop and discards the list, so a caller gets all the
  // comments or none.
  for (const auto& item : v) out.push_back(decode_comment(item));
  return out;
}

// Arguments and review rules are checked before the token is fetched and the request sent, so bad
// input is reported without needing a token, and nothing is posted when one of several line
// comments is wrong.
CommandResult submit_review(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  std::optional<std::string> body = c.args.opt_text("body");
  std::string event = c.args.text("event");
  std::optional<std::string> commit_id = c.args.opt_text("commitId");
  auto comments = c.args.opt_record("comments", decode_comments).value_or(std::vector<SubmitReviewComment>{});

  // The folded word is both compared and sent, so "approve" goes out as "APPROVE".
  std::string event_word = upper_for_match(event);
  if (event_word != "APPROVE" && event_word != "REQUEST_CHANGES" && event_word != "COMMENT")
    return err("Review event must be APPROVE, REQUEST_CHANGES, or COMMENT");

  json comment_list = json::array();
  for (const auto& comment : comments) {
    // Trimming serves only the test; the body is sent with its own whitespace.
    if (trim(comment.body).empty()) return err("Line comments require a non-empty body");
    std::string side = upper_for_match(comment.side);
    if (side != "LEFT" && side != "RIGHT") return err("Line comment side must be LEFT or RIGHT");
    if (comment.line == 0) return err("Line comment line must be a positive number");
    json o = json::object();
    o["path"] = comment.path;
    o["body"] = comment.body;
    o["line"] = comment.line;
    o["side"] = side;
    if (comment.subject_type) {
      std::string subject = lower_for_match(*comment.subject_type);
      // Another subject type is no error: the key is left out and the comment is still sent.
      if (subject == "line" || subject == "file") o["subject_type"] = subject;
    }
    comment_list.push_back(o);
  }

  std::string review_body = body.value_or("");
  // Only APPROVE may go without text. For the other two, a blank body is replaced by the first
  // line comment's: COMMENT with comments "Typo" and "Rename" gets the review body "Typo", and
  // both comments are still sent. The loop above has already refused blank comment bodies, so the
  // borrowed text is never blank.
  if ((event_word == "COMMENT" || event_word == "REQUEST_CHANGES") && trim(review_body).empty()) {
    if (comments.empty()) return err("A review body is required for Comment and Request changes");
    review_body = comments.front().body;
  }
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));

  json payload = json::object();
  payload["event"] = event_word;
  // A blank commit id is treated like an absent one, so the key is omitted instead of carrying an
  // empty string.
  if (commit_id && !trim(*commit_id).empty()) payload["commit_id"] = trim(*commit_id);
  // Blank here is possible only for APPROVE, since the fallback above has filled or refused the
  // other events.
  if (!trim(review_body).empty()) payload["body"] = review_body;
  if (!comment_list.empty()) payload["comments"] = comment_list;

  http::Request request =
      github_request("POST", repo_path(owner, repo) + "/pulls/" + std::to_string(number) + "/reviews", token);
  request.json_body(payload);
  DRAVELO_ASSIGN_OR_RETURN(auto response, send_write(request, "Submit review failed: "));
  DRAVELO_ASSIGN_OR_RETURN(auto review, response.decode(read_review_item));
  // A review GitHub keeps pending was saved as a draft, not submitted.
  if (upper_for_match(review.state) == "PENDING")
    return err("Submit review failed: GitHub kept the review pending instead of submitting it");
  json out = json::object();
  out["id"] = review.id;
  out["state"] = review.state;
  // A review without a body answers "", so the key is present in every successful reply.
  out["body"] = review.body.value_or("");
  return JsonText(out);
}

// Every page of the reviews, 100 a page.
CommandResult list_reviews(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request = github_request(
      "GET", repo_path(owner, repo) + "/pulls/" + std::to_string(number) + "/reviews?per_page=100", token);
  DRAVELO_ASSIGN_OR_RETURN(auto reviews, read_json_pages(request, "GitHub list reviews error: ", read_review_item));
  // Items keep the order in which the pages were read. The complete flag travels beside them
  // instead of turning a partial read into an error here.
  json out = json::array();
  for (const auto& review : reviews.items) out.push_back(review_to_json(review));
  return JsonText(json{{"reviews", out}, {"complete", reviews.complete}});
}

// Every page of the line comments, 100 a page.
CommandResult list_review_comments(Call& c) {
  AppState& state = c.state();
  std::string owner = c.args.text("owner");
  std::string repo = c.args.text("repo");
  uint64_t number = c.args.u64("number");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request = github_request(
      "GET", repo_path(owner, repo) + "/pulls/" + std::to_string(number) + "/comments?per_page=100", token);
  // Same route as list_reviews, with the pull request's comments endpoint and the reader for line
  // comments.
  DRAVELO_ASSIGN_OR_RETURN(auto comments,
                           read_json_pages(request, "GitHub list review comments error: ", read_review_comment_item));
  json out = json::array();
  for (const auto& item : comments.items) out.push_back(review_comment_to_json(item));
  return JsonText(json{{"comments", out}, {"complete", comments.complete}});
}

}  // namespace

// The handlers have internal linkage, so other source files reach them through the names added to
// this table.
void register_review_commands(CommandTable& table) {
  table.add("github_submit_review", Shape::Sync, submit_review);
  table.add("github_list_reviews", Shape::Sync, list_reviews);
  table.add("github_list_review_comments", Shape::Sync, list_review_comments);
}

}  // namespace dravelo::github
