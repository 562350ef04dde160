// CI runs through the GitHub CLI: list, view, rerun; forks, fork sync and
// releases.
#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "gh_service/gh_locator.hpp"
#include "lib/path_guard.hpp"
#include "lib/runtime.hpp"
#include "support/text.hpp"

namespace dravelo::dev {

namespace fs = std::filesystem;

namespace {

// The standard output of a successful `gh` run in the repository folder; a
// non-zero exit is the trimmed standard error.
Result<platform::ProcessOutput> run_gh_in(const fs::path& gh, std::vector<std::string> args, const fs::path& cwd) {
  // The lambda holds its own gh, args and cwd, so it refers to nothing in this function's frame. A
  // failure of run_tool itself leaves through the macro; only a run that finished is judged by its
  // exit code.
  return run_blocking<platform::ProcessOutput>([gh, args = std::move(args), cwd]() -> Result<platform::ProcessOutput> {
    DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_tool(gh, args, cwd));
    if (!out.success()) return err(trimmed_error(out));
    return out;
  });
}

// A list that holds more values than the host builds from another
// program's JSON is refused with the reason, not read as an empty one.
Status refuse_too_many_values(std::string_view output) {
  // Only the too-many-values error is reported, recognised by comparing its text with
  // json_too_many_values_text(). Any other bounds error passes as ok here, and the reader that
  // follows then decides what the output is worth.
  auto bounded = check_json_bounds(output);
  if (!bounded.ok() && bounded.error() == json_too_many_values_text()) return err("gh output: " + bounded.error());
  return ok_status();
}

// The reason for a failed parse is dropped here. Callers see only nullopt and fall back to an
// empty list or null fields, which is why the commands call refuse_too_many_values first.
std::optional<json> parse_json(std::string_view text) {
  auto parsed = parse_json_bounded(text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

// A member taken only when it is a JSON string.
ojson text_or(const json& obj, const char* key, ojson fallback) {
  // A missing key, a JSON null and a number all give the fallback. An empty string is still a
  // string and is returned as it is.
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

int64_t number_or_zero(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  // An unsigned value also counts as an integer in this JSON library, so it is excluded here and
  // range-checked below. 7 gives 7; 9223372036854775808, one above INT64_MAX, gives 0, as do
  // fractions and strings.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
  }
  return 0;
}

// An element that is not an object still yields a step, with an empty name, number 0 and status
// "unknown", so the steps keep their count and order.
ojson read_step(const json& s) {
  return ojson{{"name", text_or(s, "name", "")},
               {"number", number_or_zero(s, "number")},
               {"status", text_or(s, "status", "unknown")},
               {"conclusion", text_or(s, "conclusion", nullptr)},
               {"startedAt", text_or(s, "startedAt", nullptr)},
               {"completedAt", text_or(s, "completedAt", nullptr)}};
}

ojson read_job(const json& j) {
  // Stays an empty array when "steps" is missing or is not an array, so the result has a list in
  // either case.
  ojson steps = ojson::array();
  if (j.is_object()) {
    auto it = j.find("steps");
    if (it != j.end() && it->is_array())
      for (const auto& s : *it) steps.push_back(read_step(s));
  }
  return ojson{{"name", text_or(j, "name", "")},
               {"status", text_or(j, "status", "unknown")},
               {"conclusion", text_or(j, "conclusion", nullptr)},
               {"startedAt", text_or(j, "startedAt", nullptr)},
               {"completedAt", text_or(j, "completedAt", nullptr)},
               {"url", text_or(j, "url", nullptr)},
               {"steps", steps}};
}

}  // namespace

// Gives an empty array both for unreadable output and for a list without usable runs; the caller
// cannot tell the two apart from the result. An incomplete entry is skipped without affecting its
// neighbours.
ojson read_run_list(std::string_view output) {
  ojson runs = ojson::array();
  auto doc = parse_json(output);
  if (!doc || !doc->is_array()) return runs;
  for (const auto& e : *doc) {
    if (!e.is_object() || !e.contains("databaseId")) continue;
    bool complete = true;
    // These four are read below with at() and get<std::string>(), which throw on a missing key or
    // another type, so they are checked first. "conclusion" is not among them because it may be
    // null.
    for (const char* key : {"status", "workflowName", "createdAt", "url"}) {
      auto it = e.find(key);
      if (it == e.end() || !it->is_string()) complete = false;
    }
    if (!complete) continue;
    // The id is passed on as text: a databaseId of 123 becomes the string "123".
    runs.push_back(ojson{{"id", dump_json(e.at("databaseId"))},
                         {"status", e.at("status").get<std::string>()},
                         {"conclusion", text_or(e, "conclusion", nullptr)},
                         {"workflow", e.at("workflowName").get<std::string>()},
                         {"createdAt", e.at("createdAt").get<std::string>()},
                         {"url", e.at("url").get<std::string>()}});
  }
  return runs;
}

ojson read_run_view(std::string_view output) {
  // Unreadable output becomes a JSON null, so the id and the text fields come out null and the
  // jobs empty instead of an error.
  json doc = parse_json(output).value_or(json());
  ojson id = nullptr;
  if (doc.is_object() && doc.contains("databaseId")) {
    std::string text = dump_json(doc.at("databaseId"));
    // Strips the quotes that a string id has in its JSON form. For "123" with quotes, start is 1
    // and end is 3, giving 123; a plain number 123 has start 0 and end 2 and is kept whole. An
    // empty string id has nothing but quotes, so start is npos and the id is empty.
    size_t start = text.find_first_not_of('"');
    size_t end = text.find_last_not_of('"');
    id = start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
  }
  ojson jobs = ojson::array();
  if (doc.is_object()) {
    auto it = doc.find("jobs");
    if (it != doc.end() && it->is_array())
      for (const auto& j : *it) jobs.push_back(read_job(j));
  }
  return ojson{{"id", id},
               {"status", text_or(doc, "status", nullptr)},
               {"conclusion", text_or(doc, "conclusion", nullptr)},
               {"workflow", text_or(doc, "workflowName", nullptr)},
               {"displayTitle", text_or(doc, "displayTitle", nullptr)},
               {"url", text_or(doc, "url", nullptr)},
               {"jobs", jobs}};
}

CommandResult dev_gh_run_list(Call& c) {
  AppState& state = c.state();
  auto repo = c.args.opt_text("repo");
  auto limit = c.args.opt_u32("limit");
  auto path = c.args.opt_text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  // The names after --json must cover the keys read_run_list requires; dropping one of them would
  // make it skip every run. Without a limit, 10 runs are asked for.
  std::vector<std::string> args = {"run",     "list",
                                   "--limit", std::to_string(limit.value_or(10)),
                                   "--json",  "databaseId,status,conclusion,workflowName,createdAt,url"};
  if (repo) {
    args.push_back("--repo");
    args.push_back(*repo);
  }
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_gh_in(gh, std::move(args), cwd));
  // Must come before the reader, which would turn refused output into an empty list.
  DRAVELO_TRY(refuse_too_many_values(out.out));
  return JsonText(ojson{{"runs", read_run_list(out.out)}});
}

CommandResult dev_gh_run_view(Call& c) {
  AppState& state = c.state();
  auto run_id = c.args.opt_text("runId");
  auto repo = c.args.opt_text("repo");
  auto path = c.args.opt_text("path");
  // The run id is a positional argument, where gh could take a leading dash for an option, so it
  // is checked before anything is resolved or run.
  if (run_id) DRAVELO_TRY(refuse_option_like("runId", *run_id));
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  std::vector<std::string> args = {"run", "view"};
  if (run_id) args.push_back(*run_id);
  if (repo) {
    args.push_back("--repo");
    args.push_back(*repo);
  }
  args.push_back("--json");
  args.push_back("databaseId,status,conclusion,workflowName,displayTitle,url,jobs");
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_gh_in(gh, std::move(args), cwd));
  DRAVELO_TRY(refuse_too_many_values(out.out));
  return JsonText(read_run_view(out.out));
}

CommandResult dev_gh_run_rerun(Call& c) {
  AppState& state = c.state();
  std::string run_id = c.args.text("runId");
  auto repo = c.args.opt_text("repo");
  auto path = c.args.opt_text("path");
  DRAVELO_TRY(refuse_option_like("runId", run_id));
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  // With --failed, gh reruns the failed jobs and their dependencies, not the whole run.
  std::vector<std::string> args = {"run", "rerun", run_id, "--failed"};
  if (repo) {
    args.push_back("--repo");
    args.push_back(*repo);
  }
  DRAVELO_TRY(run_gh_in(gh, std::move(args), cwd));
  return JsonText();
}

CommandResult dev_gh_repo_fork(Call& c) {
  AppState& state = c.state();
  auto repo = c.args.opt_text("repo");
  bool clone = c.args.opt_bool("clone").value_or(false);
  auto path = c.args.opt_text("path");
  // Here the repository is a positional argument, so it gets the check that run ids get; the other
  // commands pass it as the value of --repo or -r. Without it, gh forks the repository of the
  // working folder.
  if (repo) DRAVELO_TRY(refuse_option_like("repo", *repo));
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  std::vector<std::string> args = {"repo", "fork"};
  if (repo) args.push_back(*repo);
  if (clone) args.push_back("--clone");
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_gh_in(gh, std::move(args), cwd));
  return JsonText(json{{"summary", trimmed_output(out)}});
}

CommandResult dev_gh_repo_sync(Call& c) {
  AppState& state = c.state();
  auto repo = c.args.opt_text("repo");
  auto path = c.args.opt_text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  std::vector<std::string> args = {"repo", "sync"};
  if (repo) {
    args.push_back("-r");
    args.push_back(*repo);
  }
  // The result is kept instead of using the macro, because the error text is examined before it is
  // returned.
  auto out = run_gh_in(gh, std::move(args), cwd);
  if (!out) {
    const std::string& text = out.error();
    // This depends on the wording of gh's message; an error with any other wording is passed on
    // unchanged.
    if (text.find("no upstream") != std::string::npos || text.find("not a fork") != std::string::npos)
      return err("This repository has no upstream configured (is it a fork?)");
    return std::move(out).take_error();
  }
  return JsonText(json{{"summary", trimmed_output(*out)}});
}

CommandResult dev_gh_release_create(Call& c) {
  AppState& state = c.state();
  std::string tag = c.args.text("tag");
  auto title = c.args.opt_text("title");
  auto notes = c.args.opt_text("notes");
  bool draft = c.args.opt_bool("draft").value_or(false);
  auto path = c.args.opt_text("path");
  DRAVELO_TRY(refuse_option_like("tag", tag));
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  std::vector<std::string> args = {"release", "create", tag};
  // Title and notes are tested for presence, not content: one given as an empty string still adds
  // its flag and an empty value.
  if (title) {
    args.push_back("--title");
    args.push_back(*title);
  }
  if (notes) {
    args.push_back("--notes");
    args.push_back(*notes);
  }
  if (draft) args.push_back("--draft");
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_gh_in(gh, std::move(args), cwd));
  // On success gh prints the address of the new release, which becomes the "url" once trimmed.
  return JsonText(json{{"url", trimmed_output(out)}});
}

}  // namespace dravelo::dev
