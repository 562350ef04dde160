/*
 * Loads and saves the repository list in repos.json and converts its entries to and from JSON.
 * Reading parses the text strictly, tries the current layout of full records and then falls back
 * to an older one that lists bare paths. Writing produces the current layout only, so an old file
 * changes form at its next save. The read functions throw DecodeError, which parse_repos_json
 * turns into a Result; load_repos goes further and answers any failure with an empty list.
 */
#include "commands/app/repos.hpp"

#include "commands/app/stored_file.hpp"
#include "lib/args.hpp"
#include "support/files.hpp"
#include "support/strict_json.hpp"

namespace dravelo {

namespace {

using strict::RecordFields;

// An empty optional becomes an explicit null, so the key is still present in the output.
template <class T>
json opt_json(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}
// Same rule for the ordered JSON type used for the file.
template <class T>
ojson opt_ojson(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

// A document without "repos" is a valid empty list, so it never reaches the legacy reader.
std::vector<RepoEntry> read_repos_document(const json& v) {
  RecordFields f(v, "struct ReposFile", {"repos"});
  if (const json* list = f.get(0)) return read_repo_entries(*list);
  return {};
}

// Here "repos" is required and must be a list of strings. Each one becomes an entry with just its
// path set; the other fields keep the defaults of RepoEntry.
std::vector<RepoEntry> read_legacy_document(const json& v) {
  RecordFields f(v, "struct LegacyReposFile", {"repos"});
  std::vector<RepoEntry> out;
  for (auto& path : decode_string_list(f.required(0))) {
    RepoEntry e;
    e.path = std::move(path);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::filesystem::path repos_file_path(const std::filesystem::path& app_data_dir) { return app_data_dir / "repos.json"; }

// The keys go in by hand in the order of the field list in read_ci_run. A renamed key must change
// in both places, or the value written is not found again.
ojson write_ci_run(const RepoCiRun& r) {
  ojson j = ojson::object();
  j["id"] = r.id;
  j["status"] = r.status;
  j["conclusion"] = opt_ojson(r.conclusion);
  j["workflow"] = r.workflow;
  j["title"] = r.title;
  j["createdAt"] = r.created_at;
  j["url"] = r.url;
  return j;
}

// Unset optionals are written as null, which read_repo_entry turns back into unset, so they
// survive a round trip.
ojson write_repo_entry(const RepoEntry& e) {
  ojson runs = ojson::array();
  for (const auto& r : e.ci_runs) runs.push_back(write_ci_run(r));
  ojson j = ojson::object();
  j["path"] = e.path;
  j["pinned"] = e.pinned;
  j["lastOpenedAt"] = opt_ojson(e.last_opened_at);
  j["aheadCount"] = opt_ojson(e.ahead_count);
  j["behindCount"] = opt_ojson(e.behind_count);
  j["lastFetchedAt"] = opt_ojson(e.last_fetched_at);
  j["ciRuns"] = std::move(runs);
  j["notificationsEnabled"] = e.notifications_enabled;
  j["githubFullName"] = opt_ojson(e.github_full_name);
  return j;
}

ojson write_repo_entries(const std::vector<RepoEntry>& entries) {
  ojson list = ojson::array();
  for (const auto& e : entries) list.push_back(write_repo_entry(e));
  return list;
}

std::string repos_file_text(const std::vector<RepoEntry>& entries) {
  ojson doc = ojson::object();
  doc["repos"] = write_repo_entries(entries);
  return dump_pretty(doc);
}

// The numbers are positions in the field list above, so inserting a name in the middle shifts
// every index after it. Only "conclusion" and "title" may be absent; "conclusion" may also be
// null, while "title" goes to the plain string decoder.
RepoCiRun read_ci_run(const json& v) {
  RecordFields f(v, "struct RepoCiRun", {"id", "status", "conclusion", "workflow", "title", "createdAt", "url"});
  RepoCiRun r;
  r.id = decode_string(f.required(0));
  r.status = decode_string(f.required(1));
  if (const json* x = f.get(2)) r.conclusion = decode_opt_string(*x);
  r.workflow = decode_string(f.required(3));
  if (const json* x = f.get(4)) r.title = decode_string(*x);
  r.created_at = decode_string(f.required(5));
  r.url = decode_string(f.required(6));
  return r;
}

std::vector<RepoCiRun> read_ci_runs(const json& v) {
  // Without this check an object would be walked by its member values as if it were a list.
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<RepoCiRun> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_ci_run(item));
  return out;
}

// Only "path" is required, so a record with nothing else loads and keeps the defaults of
// RepoEntry. The indexes follow the field list, as in read_ci_run; a new field is best added at
// the end, which leaves the existing positions alone.
RepoEntry read_repo_entry(const json& v) {
  RecordFields f(v, "struct RepoEntry",
                 {"path", "pinned", "lastOpenedAt", "aheadCount", "behindCount", "lastFetchedAt", "ciRuns",
                  "notificationsEnabled", "githubFullName"});
  RepoEntry e;
  e.path = decode_string(f.required(0));
  if (const json* x = f.get(1)) e.pinned = decode_bool(*x);
  if (const json* x = f.get(2)) e.last_opened_at = decode_opt_string(*x);
  if (const json* x = f.get(3)) e.ahead_count = decode_opt_u32(*x);
  if (const json* x = f.get(4)) e.behind_count = decode_opt_u32(*x);
  if (const json* x = f.get(5)) e.last_fetched_at = decode_opt_string(*x);
  if (const json* x = f.get(6)) e.ci_runs = read_ci_runs(*x);
  if (const json* x = f.get(7)) e.notifications_enabled = decode_bool(*x);
  if (const json* x = f.get(8)) e.github_full_name = decode_opt_string(*x);
  return e;
}

// One bad entry throws out of the loop and discards the whole list; no partial result is returned.
std::vector<RepoEntry> read_repo_entries(const json& v) {
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<RepoEntry> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_repo_entry(item));
  return out;
}

// A syntax error returns at once, since no layout could read the text. {"repos":["/a"]} fails as a
// list of records, is read again as legacy and gives one entry with path "/a".
Result<std::vector<RepoEntry>> parse_repos_json(std::string_view text) {
  DRAVELO_ASSIGN_OR_RETURN(json value, strict::parse(text, strict::ParseOptions::stored_file()));
  try {
    return read_repos_document(value);
  } catch (const DecodeError&) {
  }
  try {
    return read_legacy_document(value);
  } catch (const DecodeError& e) {
    return err(e.what());
  }
}

// A missing, unreadable or undecodable file gives the same empty list, so callers cannot tell
// these cases from a list with no repositories. Code that needs the reason must call
// parse_repos_json itself.
std::vector<RepoEntry> load_repos(const std::filesystem::path& app_data_dir) {
  auto text = read_stored_file(repos_file_path(app_data_dir));
  if (!text.ok()) return {};
  auto parsed = parse_repos_json(*text);
  if (!parsed.ok()) return {};
  return std::move(parsed).value();
}

// The check passed along accepts text that parses in either layout, so a file in the legacy form
// counts as readable too.
Status save_repos(const std::filesystem::path& app_data_dir, const std::vector<RepoEntry>& entries) {
  return replace_stored_file(repos_file_path(app_data_dir), repos_file_text(entries),
                             [](std::string_view text) { return parse_repos_json(text).ok(); });
}

// Neither load_repos nor save_repos calls this. A caller that loads, changes and saves takes the
// lock itself and keeps the returned object alive across all three steps, or another writer's
// change in between could be lost.
StoredFileLock lock_repos_file(const std::filesystem::path& app_data_dir) {
  return StoredFileLock(repos_file_path(app_data_dir));
}

// Builds the same keys as write_repo_entry, but in the `json` type instead of the ordered one used
// for the file. A field added to RepoEntry has to be added in both functions and in
// read_repo_entry.
json repo_entry_to_json(const RepoEntry& e) {
  json runs = json::array();
  for (const auto& r : e.ci_runs) {
    runs.push_back(json{{"id", r.id},
                        {"status", r.status},
                        {"conclusion", opt_json(r.conclusion)},
                        {"workflow", r.workflow},
                        {"title", r.title},
                        {"createdAt", r.created_at},
                        {"url", r.url}});
  }
  return json{{"path", e.path},
              {"pinned", e.pinned},
              {"lastOpenedAt", opt_json(e.last_opened_at)},
              {"aheadCount", opt_json(e.ahead_count)},
              {"behindCount", opt_json(e.behind_count)},
              {"lastFetchedAt", opt_json(e.last_fetched_at)},
              {"ciRuns", std::move(runs)},
              {"notificationsEnabled", e.notifications_enabled},
              {"githubFullName", opt_json(e.github_full_name)}};
}

}  // namespace dravelo
