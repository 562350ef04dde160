#include "gh_service/review_records.hpp"

#include "gh_service/text_case.hpp"

namespace dravelo::github {

namespace {

std::string read_login(const strict::Value& v) { return strict::ObjectReader(v).text("login"); }

json opt_number(const std::optional<uint64_t>& n) { return n ? json(*n) : json(nullptr); }

}  // namespace

ReviewItem read_review_item(const strict::Value& v) {
  strict::ObjectReader r(v);
  ReviewItem item;
  item.id = r.u64("id");
  item.user_login = r.opt_record("user", read_login);
  item.state = r.text("state");
  item.body = r.opt_text("body");
  item.submitted_at = r.opt_text("submitted_at");
  return item;
}

json review_to_json(const ReviewItem& review) {
  json o = json::object();
  o["id"] = review.id;
  o["user"] = review.user_login.value_or("unknown");
  o["state"] = review.state;
  o["body"] = review.body.value_or("");
  o["submittedAt"] = review.submitted_at ? json(*review.submitted_at) : json(nullptr);
  return o;
}

ReviewCommentItem read_review_comment_item(const strict::Value& v) {
  strict::ObjectReader r(v);
  ReviewCommentItem item;
  item.id = r.u64("id");
  item.user_login = r.opt_record("user", read_login);
  item.body = r.text_or("body", "");
  item.path = r.text("path");
  item.line = r.opt_u64("line");
  item.original_line = r.opt_u64("original_line");
  item.side = r.opt_text("side");
  item.created_at = r.text_or("created_at", "");
  item.html_url = r.text_or("html_url", "");
  item.in_reply_to_id = r.opt_u64("in_reply_to_id");
  return item;
}

json review_comment_to_json(const ReviewCommentItem& comment) {
  json side = nullptr;
  if (comment.side) {
    std::string upper = upper_for_match(*comment.side);
    if (upper == "LEFT" || upper == "RIGHT") side = upper;
  }
  json o = json::object();
  o["id"] = comment.id;
  o["user"] = comment.user_login.value_or("unknown");
  o["body"] = comment.body;
  o["path"] = comment.path;
  o["line"] = opt_number(comment.line);
  o["originalLine"] = opt_number(comment.original_line);
  o["side"] = side;
  o["createdAt"] = comment.created_at;
  o["htmlUrl"] = comment.html_url;
  o["inReplyToId"] = opt_number(comment.in_reply_to_id);
  return o;
}

}  // namespace dravelo::github
