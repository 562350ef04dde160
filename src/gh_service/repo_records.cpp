#include "gh_service/repo_records.hpp"

#include <cstdio>

namespace dravelo::github {

namespace {

std::optional<std::string> read_owner_avatar(const strict::Value& v) {
  strict::ObjectReader r(v);
  auto avatar = r.opt_text("avatar_url");
  (void)r.opt_text("login");
  return avatar;
}

}  // namespace

SearchRepoItem read_search_repo_item(const strict::Value& v) {
  strict::ObjectReader r(v);
  SearchRepoItem item;
  item.full_name = r.text("full_name");
  item.html_url = r.text("html_url");
  item.description = r.opt_text("description");
  item.stargazers_count = r.u64("stargazers_count");
  item.language = r.opt_text("language");
  item.forks_count = r.u64("forks_count");
  item.owner_avatar_url = r.opt_record("owner", read_owner_avatar).value_or(std::nullopt);
  item.clone_url = r.opt_text("clone_url");
  item.is_private = r.opt_bool("private");
  item.updated_at = r.opt_text("updated_at");
  return item;
}

json search_repo_item_to_json(const SearchRepoItem& item) {
  json o = json::object();
  o["fullName"] = item.full_name;
  o["url"] = item.html_url;
  o["description"] = item.description.value_or("");
  o["stars"] = item.stargazers_count;
  o["forks"] = item.forks_count;
  o["language"] = item.language.value_or("");
  o["avatarUrl"] = item.owner_avatar_url.value_or("");
  o["cloneUrl"] = item.clone_url.value_or("");
  o["private"] = item.is_private.value_or(false);
  o["updatedAt"] = item.updated_at.value_or("");
  return o;
}

WorkflowRunItem read_workflow_run(const strict::Value& v) {
  strict::ObjectReader r(v);
  WorkflowRunItem run;
  run.id = r.u64("id");
  run.name = r.opt_text("name");
  // GitHub's schema allows a null status; such a run is listed with an empty one.
  run.status = r.opt_text("status").value_or("");
  run.conclusion = r.opt_text("conclusion");
  run.html_url = r.text("html_url");
  run.created_at = r.text("created_at");
  run.display_title = r.opt_text("display_title");
  run.head_sha = r.opt_text("head_sha");
  run.head_branch = r.opt_text("head_branch");
  return run;
}

json workflow_run_to_json(const WorkflowRunItem& run) {
  json o = json::object();
  o["id"] = std::to_string(run.id);
  o["status"] = run.status;
  o["conclusion"] = run.conclusion ? json(*run.conclusion) : json(nullptr);
  o["workflow"] = run.name.value_or("workflow");
  o["title"] = run.display_title.value_or("");
  o["createdAt"] = run.created_at;
  o["url"] = run.html_url;
  o["headSha"] = run.head_sha.value_or("");
  o["headBranch"] = run.head_branch.value_or("");
  return o;
}

std::string trending_start_date(int64_t now_seconds) {
  int64_t seconds = (now_seconds < 0 ? 0 : now_seconds) - 604800;
  // Floor division, so an instant before 1970 falls on the day it belongs to.
  int64_t days = seconds / 86400;
  if (seconds % 86400 < 0) --days;
  // Days to the proleptic Gregorian calendar, in 400-year eras from 0000-03-01.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day));
  return buf;
}

}  // namespace dravelo::github
