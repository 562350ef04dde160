#pragma once
// Reviews and review (line) comments as the GitHub API sends them.
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/strict_json.hpp"

namespace dravelo::github {

struct ReviewItem {
  uint64_t id = 0;
  std::optional<std::string> user_login;
  std::string state;
  std::optional<std::string> body;
  std::optional<std::string> submitted_at;
};
ReviewItem read_review_item(const strict::Value& v);
// {body, id, state, submittedAt, user}; an unknown author is "unknown".
json review_to_json(const ReviewItem& review);

struct ReviewCommentItem {
  uint64_t id = 0;
  std::optional<std::string> user_login;
  std::string body;
  std::string path;
  std::optional<uint64_t> line;
  std::optional<uint64_t> original_line;
  std::optional<std::string> side;
  std::string created_at;
  std::string html_url;
  std::optional<uint64_t> in_reply_to_id;
};
ReviewCommentItem read_review_comment_item(const strict::Value& v);
// Every key always present; the side is "LEFT", "RIGHT" or null.
json review_comment_to_json(const ReviewCommentItem& comment);

}  // namespace dravelo::github
