/*
 * Reads pull-request reviews and line comments, and writes them for the page, with one table for
 * each kind. Gaps are filled when the answer is written, except in the `text_or` rows, which
 * already store an empty text on reading.
 */
#include "gh_service/review_records.hpp"

#include "gh_service/record_table.hpp"
#include "gh_service/text_case.hpp"

namespace dravelo::github {

namespace {

// The side of a line comment, as the page knows it: "LEFT" or "RIGHT", or
// null for anything else.
json side_to_json(const std::optional<std::string>& side) {
  // The form from upper_for_match is both compared and returned, so "right" reaches the page as
  // "RIGHT".
  if (side) {
    std::string upper = upper_for_match(*side);
    if (upper == "LEFT" || upper == "RIGHT") return upper;
  }
  return nullptr;
}

// The last argument of an optional row is what the page sees for a gap: a review without an
// account shows "unknown", and nullptr stands for a JSON null, so `submittedAt` is present even
// when empty.
const RecordTable<ReviewItem> kReview = {
    field::count("id", &ReviewItem::id, "id"),
    field::opt_login("user", &ReviewItem::user_login, "user", "unknown"),
    field::text("state", &ReviewItem::state, "state"),
    field::opt_text("body", &ReviewItem::body, "body", ""),
    field::opt_text("submitted_at", &ReviewItem::submitted_at, "submittedAt", nullptr),
};

// GitHub sends no current line for an outdated comment, so `line` and `originalLine` are kept
// apart and either may be null. A null `inReplyToId` marks a comment that answers no other.
const RecordTable<ReviewCommentItem> kReviewComment = {
    field::count("id", &ReviewCommentItem::id, "id"),
    field::opt_login("user", &ReviewCommentItem::user_login, "user", "unknown"),
    field::text_or("body", &ReviewCommentItem::body, "", "body"),
    field::text("path", &ReviewCommentItem::path, "path"),
    field::opt_count("line", &ReviewCommentItem::line, "line", nullptr),
    field::opt_count("original_line", &ReviewCommentItem::original_line, "originalLine", nullptr),
    field::custom<ReviewCommentItem>(
        [](const strict::ObjectReader& r, ReviewCommentItem& c) { c.side = r.opt_text("side"); },
        [](const ReviewCommentItem& c, json& o) { o["side"] = side_to_json(c.side); }),
    field::text_or("created_at", &ReviewCommentItem::created_at, "", "createdAt"),
    field::text_or("html_url", &ReviewCommentItem::html_url, "", "htmlUrl"),
    field::opt_count("in_reply_to_id", &ReviewCommentItem::in_reply_to_id, "inReplyToId", nullptr),
};

}  // namespace

ReviewItem read_review_item(const strict::Value& v) { return kReview.read(v); }
json review_to_json(const ReviewItem& review) { return kReview.write(review); }

ReviewCommentItem read_review_comment_item(const strict::Value& v) { return kReviewComment.read(v); }
json review_comment_to_json(const ReviewCommentItem& comment) { return kReviewComment.write(comment); }

}  // namespace dravelo::github
