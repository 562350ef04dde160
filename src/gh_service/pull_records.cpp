#include "gh_service/pull_records.hpp"

namespace dravelo::github {

namespace {

std::string read_login(const strict::Value& v) { return strict::ObjectReader(v).text("login"); }

PrRepoRef read_repo_ref(const strict::Value& v) {
  strict::ObjectReader r(v);
  PrRepoRef ref;
  ref.name = r.opt_text("name");
  ref.owner_login = r.opt_record("owner", read_login);
  ref.fork = r.opt_bool("fork");
  ref.clone_url = r.opt_text("clone_url");
  return ref;
}

PrBranchRef read_branch_ref(const strict::Value& v) {
  strict::ObjectReader r(v);
  PrBranchRef b;
  b.ref = r.text("ref");
  b.sha = r.text("sha");
  b.label = r.opt_text("label");
  b.user_login = r.opt_record("user", read_login);
  b.repo = r.opt_record("repo", read_repo_ref);
  return b;
}

PrLabel read_label(const strict::Value& v) {
  strict::ObjectReader r(v);
  return {r.text("name"), r.text("color")};
}

}  // namespace

PullRequestItem read_pull_request_item(const strict::Value& v) {
  strict::ObjectReader r(v);
  PullRequestItem item;
  item.number = r.u64("number");
  item.title = r.text("title");
  item.state = r.text("state");
  // GitHub sends a null author for a pull request whose account was deleted;
  // the list still shows it, with an empty author.
  item.user_login = r.opt_record("user", read_login).value_or("");
  item.html_url = r.text("html_url");
  return item;
}

json pull_request_item_to_json(const PullRequestItem& item) {
  json o = json::object();
  o["number"] = item.number;
  o["title"] = item.title;
  o["state"] = item.state;
  o["url"] = item.html_url;
  o["user"] = item.user_login;
  return o;
}

PullRequestDetail read_pull_request_detail(const strict::Value& v) {
  strict::ObjectReader r(v);
  PullRequestDetail pr;
  pr.number = r.u64("number");
  pr.node_id = r.opt_text("node_id");
  pr.title = r.text("title");
  pr.body = r.opt_text("body");
  pr.html_url = r.text("html_url");
  pr.state = r.text("state");
  pr.draft = r.opt_bool("draft");
  pr.user_login = r.record("user", read_login);
  pr.base = r.record("base", read_branch_ref);
  pr.head = r.record("head", read_branch_ref);
  pr.created_at = r.text("created_at");
  pr.updated_at = r.text("updated_at");
  pr.mergeable = r.opt_bool("mergeable");
  pr.labels = r.list_or_empty("labels", read_label);
  pr.requested_reviewers = r.list_or_empty("requested_reviewers", read_login);
  return pr;
}

json pull_request_detail_to_json(const PullRequestDetail& pr, const std::string& owner, const std::string& repo,
                                 const std::string& web_base) {
  const PrBranchRef& head = pr.head;
  const PrRepoRef* head_repo = head.repo ? &*head.repo : nullptr;

  std::string head_owner = owner;
  if (head_repo && head_repo->owner_login)
    head_owner = *head_repo->owner_login;
  else if (head.user_login)
    head_owner = *head.user_login;
  std::string head_name = head_repo && head_repo->name ? *head_repo->name : repo;
  std::string clone_url = head_repo && head_repo->clone_url ? *head_repo->clone_url
                                                            : web_base + "/" + head_owner + "/" + head_name + ".git";
  bool is_fork = (head_repo && head_repo->fork.value_or(false)) || head_owner != owner || head_name != repo;

  json base_obj = json::object();
  base_obj["ref"] = pr.base.ref;
  base_obj["sha"] = pr.base.sha;
  base_obj["label"] = pr.base.label.value_or("");

  json head_obj = json::object();
  head_obj["ref"] = head.ref;
  head_obj["sha"] = head.sha;
  head_obj["label"] = head.label.value_or("");
  head_obj["owner"] = head_owner;
  head_obj["repo"] = head_name;
  head_obj["cloneUrl"] = clone_url;
  head_obj["isFork"] = is_fork;

  json labels = json::array();
  for (const auto& l : pr.labels) labels.push_back(json{{"name", l.name}, {"color", l.color}});
  json reviewers = json::array();
  for (const auto& login : pr.requested_reviewers) reviewers.push_back(login);

  json o = json::object();
  o["number"] = pr.number;
  o["title"] = pr.title;
  o["body"] = pr.body.value_or("");
  o["url"] = pr.html_url;
  o["state"] = pr.state;
  o["draft"] = pr.draft.value_or(false);
  o["user"] = pr.user_login;
  o["base"] = base_obj;
  o["head"] = head_obj;
  o["createdAt"] = pr.created_at;
  o["updatedAt"] = pr.updated_at;
  o["mergeable"] = pr.mergeable ? json(*pr.mergeable) : json(nullptr);
  o["labels"] = labels;
  o["requestedReviewers"] = reviewers;
  return o;
}

}  // namespace dravelo::github
