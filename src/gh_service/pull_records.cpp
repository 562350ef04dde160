/*
 * Reads pull requests into structs and writes them as result objects, through tables that nest:
 * the detail table reads base and head with the branch table, which in turn reads its repository
 * with the repository table. Labels have a table of their own, and reviewers are reduced to their
 * logins. The repository behind a branch is read but not written by any row;
 * pull_request_detail_to_json uses it to work out where the head comes from.
 */
#include "gh_service/pull_records.hpp"

#include "gh_service/record_table.hpp"

namespace dravelo::github {

namespace {

// The null answer keys make every row read-only, so this table's write() would give an empty
// object. All four members are optional, and each gap is filled separately in
// pull_request_detail_to_json.
const RecordTable<PrRepoRef> kRepoRef = {
    field::opt_text("name", &PrRepoRef::name, nullptr, std::nullopt),
    field::opt_login("owner", &PrRepoRef::owner_login, nullptr, std::nullopt),
    field::opt_flag("fork", &PrRepoRef::fork, nullptr, std::nullopt),
    field::opt_text("clone_url", &PrRepoRef::clone_url, nullptr, std::nullopt),
};

// Written as the base; the head adds where it comes from.
const RecordTable<PrBranchRef> kBranchRef = {
    field::text("ref", &PrBranchRef::ref, "ref"),
    field::text("sha", &PrBranchRef::sha, "sha"),
    field::opt_text("label", &PrBranchRef::label, "label", ""),
    field::opt_login("user", &PrBranchRef::user_login, nullptr, std::nullopt),
    field::custom<PrBranchRef>(
        [](const strict::ObjectReader& r, PrBranchRef& b) { b.repo = r.opt_record("repo", kRepoRef.reader()); }),
};

// Used in both directions by the labels row of the detail table, which calls reader() for the list
// and write() for each entry.
const RecordTable<PrLabel> kLabel = {
    field::text("name", &PrLabel::name, "name"),
    field::text("color", &PrLabel::color, "color"),
};

const RecordTable<PullRequestItem> kPullRequestItem = {
    field::count("number", &PullRequestItem::number, "number"),
    field::text("title", &PullRequestItem::title, "title"),
    field::text("state", &PullRequestItem::state, "state"),
    // GitHub sends a null author for a pull request whose account was deleted;
    // the list still shows it, with an empty author.
    field::custom<PullRequestItem>(
        [](const strict::ObjectReader& r, PullRequestItem& item) {
          // Only the account as a whole may be missing; one that is present goes through
          // read_login, which asks for "login" as a required text.
          item.user_login = r.opt_record("user", field::detail::read_login).value_or("");
        },
        field::detail::copy_to("user", &PullRequestItem::user_login)),
    field::text("html_url", &PullRequestItem::html_url, "url"),
};

// The head and base objects are added by pull_request_detail_to_json.
const RecordTable<PullRequestDetail> kPullRequestDetail = {
    field::count("number", &PullRequestDetail::number, "number"),
    field::opt_text("node_id", &PullRequestDetail::node_id, nullptr, std::nullopt),
    field::text("title", &PullRequestDetail::title, "title"),
    field::opt_text("body", &PullRequestDetail::body, "body", ""),
    field::text("html_url", &PullRequestDetail::html_url, "url"),
    field::text("state", &PullRequestDetail::state, "state"),
    field::opt_flag("draft", &PullRequestDetail::draft, "draft", false),
    field::opt_flag("merged", &PullRequestDetail::merged, "merged", false),
    field::login("user", &PullRequestDetail::user_login, "user"),
    field::custom<PullRequestDetail>(
        [](const strict::ObjectReader& r, PullRequestDetail& pr) { pr.base = r.record("base", kBranchRef.reader()); }),
    field::custom<PullRequestDetail>(
        [](const strict::ObjectReader& r, PullRequestDetail& pr) { pr.head = r.record("head", kBranchRef.reader()); }),
    field::text("created_at", &PullRequestDetail::created_at, "createdAt"),
    field::text("updated_at", &PullRequestDetail::updated_at, "updatedAt"),
    field::opt_flag("mergeable", &PullRequestDetail::mergeable, "mergeable", nullptr),
    field::opt_count("changed_files", &PullRequestDetail::changed_files, "changedFiles", nullptr),
    field::custom<PullRequestDetail>(
        [](const strict::ObjectReader& r, PullRequestDetail& pr) {
          pr.labels = r.list_or_empty("labels", kLabel.reader());
        },
        [](const PullRequestDetail& pr, json& o) {
          // Starting from an explicit array makes a pull request without labels answer with [] and
          // not null.
          json labels = json::array();
          for (const auto& l : pr.labels) labels.push_back(kLabel.write(l));
          o["labels"] = labels;
        }),
    field::custom<PullRequestDetail>(
        [](const strict::ObjectReader& r, PullRequestDetail& pr) {
          // Each entry is an account object of which just the login is kept, so the answer holds a
          // plain list of texts.
          pr.requested_reviewers = r.list_or_empty("requested_reviewers", field::detail::read_login);
        },
        field::detail::copy_to("requestedReviewers", &PullRequestDetail::requested_reviewers)),
};

}  // namespace

PullRequestItem read_pull_request_item(const strict::Value& v) { return kPullRequestItem.read(v); }
json pull_request_item_to_json(const PullRequestItem& item) { return kPullRequestItem.write(item); }

PullRequestDetail read_pull_request_detail(const strict::Value& v) { return kPullRequestDetail.read(v); }

// `owner` and `repo` name the repository that was asked for; they serve both as the last fallback
// for the head and as the yardstick for the fork check.
json pull_request_detail_to_json(const PullRequestDetail& pr, const std::string& owner, const std::string& repo,
                                 const std::string& web_base) {
  const PrBranchRef& head = pr.head;
  // Stays null when GitHub sent no head repository, as happens once a fork has been deleted. Each
  // use below tests it first.
  const PrRepoRef* head_repo = head.repo ? &*head.repo : nullptr;

  // The head repository's owner is preferred, then the account of the head branch, and last the
  // owner that was asked for.
  std::string head_owner = owner;
  if (head_repo && head_repo->owner_login)
    head_owner = *head_repo->owner_login;
  else if (head.user_login)
    head_owner = *head.user_login;
  std::string head_name = head_repo && head_repo->name ? *head_repo->name : repo;
  // GitHub's own clone URL wins; otherwise one is built from the owner and name settled above, so
  // those two must be worked out first.
  std::string clone_url = head_repo && head_repo->clone_url ? *head_repo->clone_url
                                                            : web_base + "/" + head_owner + "/" + head_name + ".git";
  // Any one of the three signs is enough, and a missing fork flag counts as false. Say "o/r" was
  // asked for, the head repository is missing and the head's user is "u": the owner becomes "u",
  // the name stays "r", the clone path is "/u/r.git", and the differing owner marks it as a fork.
  bool is_fork = (head_repo && head_repo->fork.value_or(false)) || head_owner != owner || head_name != repo;

  // Base and head share the keys ref, sha and label; the four added here exist on the head alone.
  json head_obj = kBranchRef.write(head);
  head_obj["owner"] = head_owner;
  head_obj["repo"] = head_name;
  head_obj["cloneUrl"] = clone_url;
  head_obj["isFork"] = is_fork;

  json o = kPullRequestDetail.write(pr);
  o["base"] = kBranchRef.write(pr.base);
  o["head"] = head_obj;
  return o;
}

}  // namespace dravelo::github
