#pragma once
// Pull-request records as the GitHub API sends them, and their result objects.
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/strict_json.hpp"

namespace dravelo::github {

struct PullRequestItem {
  uint64_t number = 0;
  std::string title;
  std::string state;
  std::string user_login;
  std::string html_url;
};
PullRequestItem read_pull_request_item(const strict::Value& v);
json pull_request_item_to_json(const PullRequestItem& item);

struct PrRepoRef {
  std::optional<std::string> name;
  std::optional<std::string> owner_login;
  std::optional<bool> fork;
  std::optional<std::string> clone_url;
};

struct PrBranchRef {
  std::string ref;
  std::string sha;
  std::optional<std::string> label;
  std::optional<std::string> user_login;
  std::optional<PrRepoRef> repo;
};

struct PrLabel {
  std::string name;
  std::string color;
};

struct PullRequestDetail {
  uint64_t number = 0;
  std::optional<std::string> node_id;  // the GraphQL id
  std::string title;
  std::optional<std::string> body;
  std::string html_url;
  std::string state;
  std::optional<bool> draft;
  // A merged pull request is "closed" with `merged` set; it cannot be reopened.
  std::optional<bool> merged;
  std::string user_login;
  PrBranchRef base;
  PrBranchRef head;
  std::string created_at;
  std::string updated_at;
  std::optional<bool> mergeable;
  // How many files the pull request changes, as GitHub counts them (it lists
  // at most 3,000 of them).
  std::optional<uint64_t> changed_files;
  std::vector<PrLabel> labels;
  std::vector<std::string> requested_reviewers;
};
PullRequestDetail read_pull_request_detail(const strict::Value& v);

// The detail object of the pull-request view; the head repository's owner,
// name, clone URL and fork flag are derived from the answer and the
// repository the pull request was asked for. `web_base` has no trailing "/".
json pull_request_detail_to_json(const PullRequestDetail& pr, const std::string& owner, const std::string& repo,
                                 const std::string& web_base);

}  // namespace dravelo::github
