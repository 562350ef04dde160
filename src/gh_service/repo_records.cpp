/*
 * Reads repository cards and workflow runs through one table each, which also writes their
 * answers, and works out the start date for the trending list. The date function stands apart from
 * the tables: it uses integer arithmetic only, with no time zone or library calendar involved.
 */
#include "gh_service/repo_records.hpp"

#include <cstdio>

#include "gh_service/record_table.hpp"

namespace dravelo::github {

namespace {

std::optional<std::string> read_owner_avatar(const strict::Value& v) {
  strict::ObjectReader r(v);
  auto avatar = r.opt_text("avatar_url");
  (void)r.opt_text("login");
  return avatar;
}

const RecordTable<SearchRepoItem> kSearchRepoItem = {
    field::text("full_name", &SearchRepoItem::full_name, "fullName"),
    field::text("html_url", &SearchRepoItem::html_url, "url"),
    field::opt_text("description", &SearchRepoItem::description, "description", ""),
    field::count("stargazers_count", &SearchRepoItem::stargazers_count, "stars"),
    field::opt_text("language", &SearchRepoItem::language, "language", ""),
    field::count("forks_count", &SearchRepoItem::forks_count, "forks"),
    field::custom<SearchRepoItem>(
        [](const strict::ObjectReader& r, SearchRepoItem& item) {
          // An absent owner and an owner without an avatar both end as an empty optional, which
          // the writer shows as "".
          item.owner_avatar_url = r.opt_record("owner", read_owner_avatar).value_or(std::nullopt);
        },
        field::detail::optional_to("avatarUrl", &SearchRepoItem::owner_avatar_url, json(""))),
    field::opt_text("clone_url", &SearchRepoItem::clone_url, "cloneUrl", ""),
    field::opt_flag("private", &SearchRepoItem::is_private, "private", false),
    field::opt_text("updated_at", &SearchRepoItem::updated_at, "updatedAt", ""),
};

// The id takes two rows: the first reads it and has no answer key, the last writes it as text,
// since JavaScript numbers are exact only up to 2^53. A missing conclusion is written as null, so
// a run that has not finished differs from one with an empty text.
const RecordTable<WorkflowRunItem> kWorkflowRun = {
    field::count("id", &WorkflowRunItem::id, nullptr),
    field::opt_text("name", &WorkflowRunItem::name, "workflow", "workflow"),
    // GitHub's schema allows a null status; such a run is listed with an empty one.
    field::text_or_empty("status", &WorkflowRunItem::status, "status"),
    field::opt_text("conclusion", &WorkflowRunItem::conclusion, "conclusion", nullptr),
    field::text("html_url", &WorkflowRunItem::html_url, "url"),
    field::text("created_at", &WorkflowRunItem::created_at, "createdAt"),
    field::opt_text("display_title", &WorkflowRunItem::display_title, "title", ""),
    field::opt_text("head_sha", &WorkflowRunItem::head_sha, "headSha", ""),
    field::opt_text("head_branch", &WorkflowRunItem::head_branch, "headBranch", ""),
    // The run id goes to the page as text.
    field::custom<WorkflowRunItem>({}, [](const WorkflowRunItem& run, json& o) { o["id"] = std::to_string(run.id); }),
};

}  // namespace

SearchRepoItem read_search_repo_item(const strict::Value& v) { return kSearchRepoItem.read(v); }
json search_repo_item_to_json(const SearchRepoItem& item) { return kSearchRepoItem.write(item); }

WorkflowRunItem read_workflow_run(const strict::Value& v) { return kWorkflowRun.read(v); }
json workflow_run_to_json(const WorkflowRunItem& run) { return kWorkflowRun.write(run); }

std::string trending_start_date(int64_t now_seconds) {
  // 604800 is seven days in seconds. Clamping first also keeps the subtraction from overflowing
  // for a very negative clock.
  int64_t seconds = (now_seconds < 0 ? 0 : now_seconds) - 604800;
  // Floor division, so an instant before 1970 falls on the day it belongs to.
  int64_t days = seconds / 86400;
  // Division truncates toward zero: for a clock of 1, -604799 / 86400 gives -6 with a negative
  // remainder, and the step down to -7 yields 1969-12-25.
  if (seconds % 86400 < 0) --days;
  // Days to the proleptic Gregorian calendar, in 400-year eras from 0000-03-01.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  // Day within the era, 0 to 146096. For a clock of 1700000000, days is 19668, z 739136, era 5 and
  // this 8651.
  int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365; 8651 gives year 23 of the era,
  // hence 2023.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day at the year's end. Day 251 gives 8, so
  // November, and the next line gives the 7th.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  if (month <= 2) ++year;
  // Large enough for three 64-bit numbers of any size with their dashes.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day));
  return buf;
}

}  // namespace dravelo::github
