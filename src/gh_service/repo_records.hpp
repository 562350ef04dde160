#pragma once
// Repository cards (search, trending, the user's repositories) and Actions
// runs as the GitHub API sends them.
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/strict_json.hpp"

namespace dravelo::github {

struct SearchRepoItem {
  std::string full_name;
  std::string html_url;
  std::optional<std::string> description;
  uint64_t stargazers_count = 0;
  std::optional<std::string> language;
  uint64_t forks_count = 0;
  std::optional<std::string> owner_avatar_url;
  std::optional<std::string> clone_url;
  std::optional<bool> is_private;
  std::optional<std::string> updated_at;
};
SearchRepoItem read_search_repo_item(const strict::Value& v);
// The repository record: {avatarUrl, cloneUrl, description, forks, fullName,
// language, private, stars, updatedAt, url}.
json search_repo_item_to_json(const SearchRepoItem& item);

struct WorkflowRunItem {
  uint64_t id = 0;
  std::optional<std::string> name;
  std::string status;
  std::optional<std::string> conclusion;
  std::string html_url;
  std::string created_at;
  std::optional<std::string> display_title;
  std::optional<std::string> head_sha;
  std::optional<std::string> head_branch;
};
WorkflowRunItem read_workflow_run(const strict::Value& v);
json workflow_run_to_json(const WorkflowRunItem& run);

// The UTC calendar date seven days before `now_seconds` (seconds since
// 1970-01-01; a negative clock counts as 0), written YYYY-MM-DD.
std::string trending_start_date(int64_t now_seconds);

}  // namespace dravelo::github
