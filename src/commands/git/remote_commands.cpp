// Remotes, clone and synchronisation: git_clone, git_remote_add, git_is_repo,
// git_get_remote_origin, git_fetch, git_pull, git_push, git_remote_ahead.
// User values that Git could read as options (URLs, remote names, refspecs)
// follow "--" and may not begin with "-".
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "commands/git/git_command.hpp"
#include "git_service/failure.hpp"
#include "git_service/words.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// Runs that talk to a remote: bounded by the stall limit on every transport.
constexpr GitRunOptions kNetwork{.c_locale = false, .read_only = false, .network = true};

// A network run whose failure is reported with progress meters removed and
// any report on standard output (a pull's CONFLICT lines) kept.
Result<GitOutput> run_network(GitPathCache& cache, std::vector<std::string> args, const fs::path& cwd, bool trimmed) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, std::move(args), cwd, kNetwork));
  if (!out.ok()) return err(report_failure_text(out, trimmed));
  return out;
}

// The folder a clone is made in and the new folder's name within it.
struct CloneTarget {
  fs::path parent;
  std::string name;
};

Result<CloneTarget> clone_target(const std::string& guarded) {
  fs::path target = fs::path(guarded).lexically_normal();
  // "/a/b/" names the folder b, like "/a/b".
  while (target.has_relative_path() && target.filename().empty()) target = target.parent_path();
  if (!target.has_relative_path()) return err("Invalid target directory");
  std::string name = target.filename().string();
  if (name.empty() || name == "." || !is_valid_utf8(name)) return err("Invalid folder name");
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  return CloneTarget{parent, name};
}

CommandResult clone_command(Call& c) {
  AppState& state = c.state();
  std::string url = c.args.text("url");
  std::string dir = c.args.text("dir");
  bool recurse = c.args.opt_bool("recurseSubmodules").value_or(false);
  auto depth = c.args.opt_u32("depth");
  DRAVELO_ASSIGN_OR_RETURN(fs::path guarded, repo_folder(dir));
  DRAVELO_ASSIGN_OR_RETURN(CloneTarget target, clone_target(guarded.string()));
  DRAVELO_TRY(refuse_option_like(url, "Invalid repository URL"));
  std::error_code ec;
  fs::create_directories(target.parent, ec);
  if (ec) return err(fs_error_text(ec));
  std::vector<std::string> args{"clone", "--progress"};
  if (recurse) args.emplace_back("--recurse-submodules");
  if (depth && *depth > 0) args.insert(args.end(), {"--depth", std::to_string(*depth)});
  args.insert(args.end(), {"--", url, target.name});
  DRAVELO_TRY(run_network(state.git_path_cache, std::move(args), target.parent, true));
  return JsonText(json{{"path", guarded.string()}});
}

CommandResult remote_add_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string name = c.args.text("name");
  std::string url = c.args.text("url");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(refuse_option_like(name, "Invalid remote name"));
  DRAVELO_TRY(refuse_option_like(url, "Invalid repository URL"));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, {"remote", "add", "--", name, url}, repo,
                                                  GitRunOptions{.c_locale = true, .read_only = false, .network = false}));
  // A remote of that name is already there: nothing to do. Git exits with 3
  // for exactly that.
  if (!out.ok() && out.status != 3 && classify_git_failure(out) != GitFailure::AlreadyExists)
    return err(failure_text(out, true));
  return JsonText();
}

CommandResult is_repo_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, {"rev-parse", "--is-inside-work-tree"}, repo, kQuery));
  return JsonText(json{{"isRepo", out.ok() && out.trimmed_text() == "true"}});
}

CommandResult remote_origin_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, {"remote", "get-url", "origin"}, repo, kQuery));
  return JsonText(json{{"url", out.ok() ? json(out.trimmed_text()) : json(nullptr)}});
}

// Fetches in progress, by repository folder. A second fetch of the same
// repository with the same arguments joins the running one and gets its
// answer; one with other arguments is refused until the first ends.
struct FetchFlight {
  std::vector<std::string> args;
  bool done = false;
  Status result;
  size_t joiners = 0;
};

struct FetchFlights {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::shared_ptr<FetchFlight>> running;
};

FetchFlights& fetch_flights() {
  static FetchFlights flights;
  return flights;
}

std::string flight_key(const fs::path& repo) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(repo, ec);
  return (ec ? repo : canonical).string();
}

Status fetch_once(GitPathCache& cache, const fs::path& repo, std::vector<std::string> args) {
  FetchFlights& flights = fetch_flights();
  std::string key = flight_key(repo);
  std::shared_ptr<FetchFlight> flight;
  {
    std::unique_lock<std::mutex> lock(flights.mu);
    auto it = flights.running.find(key);
    if (it != flights.running.end()) {
      std::shared_ptr<FetchFlight> running = it->second;
      if (running->args != args) return err("A fetch of this repository is already running");
      ++running->joiners;
      flights.cv.wait(lock, [&] { return running->done; });
      return running->result;
    }
    flight = std::make_shared<FetchFlight>();
    flight->args = args;
    flights.running[key] = flight;
  }
  Status result;
  auto run = run_network(cache, std::move(args), repo, true);
  if (!run.ok()) result = err(run.error());
  {
    std::lock_guard<std::mutex> lock(flights.mu);
    flight->result = result;
    flight->done = true;
    flights.running.erase(key);
  }
  flights.cv.notify_all();
  return result;
}

CommandResult fetch_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto remote = c.args.opt_text("remote");
  auto refspec = c.args.opt_text("refspec");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::vector<std::string> args{"fetch", "--progress"};
  // A refspec counts only together with a remote.
  if (remote) {
    DRAVELO_TRY(refuse_option_like(*remote, "Invalid remote name"));
    args.insert(args.end(), {"--", *remote});
    if (refspec) {
      DRAVELO_TRY(refuse_option_like(*refspec, "Invalid refspec"));
      args.push_back(*refspec);
    }
  }
  DRAVELO_TRY(fetch_once(state.git_path_cache, repo, std::move(args)));
  return JsonText();
}

// A configuration value, or nothing when it is not set.
Result<std::optional<std::string>> config_value(GitPathCache& cache, const fs::path& repo, const std::string& key) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, {"config", "--get", key}, repo, kQuery));
  if (!out.ok()) return std::optional<std::string>();
  return std::optional<std::string>(out.trimmed_text());
}

// The checked-out branch, or nothing when HEAD is detached.
Result<std::optional<std::string>> current_branch(GitPathCache& cache, const fs::path& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, {"symbolic-ref", "--quiet", "--short", "HEAD"}, repo, kQuery));
  if (!out.ok() || out.trimmed_text().empty()) return std::optional<std::string>();
  return std::optional<std::string>(out.trimmed_text());
}

CommandResult pull_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  GitPathCache& cache = state.git_path_cache;
  std::vector<std::string> args{"pull", "--progress"};
  // Git refuses to pull a branch that has diverged until told how to
  // reconcile it. The user's own setting decides when there is one;
  // otherwise the branches are merged.
  DRAVELO_ASSIGN_OR_RETURN(auto branch, current_branch(cache, repo));
  std::vector<std::string> keys{"pull.rebase", "pull.ff"};
  if (branch) keys.push_back("branch." + *branch + ".rebase");
  bool chosen = false;
  for (const auto& key : keys) {
    DRAVELO_ASSIGN_OR_RETURN(auto value, config_value(cache, repo, key));
    chosen = chosen || value.has_value();
  }
  if (!chosen) args.emplace_back("--no-rebase");
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_network(cache, std::move(args), repo, false));
  return JsonText(json{{"summary", out.trimmed_text()}});
}

// The remote a branch without upstream is published to: the one configured
// for pushing or for the branch, else the only remote, else "origin".
Result<std::string> publish_remote(GitPathCache& cache, const fs::path& repo, const std::string& branch) {
  for (const std::string& key : {"branch." + branch + ".pushRemote", std::string("remote.pushDefault"),
                                 "branch." + branch + ".remote"}) {
    DRAVELO_ASSIGN_OR_RETURN(auto value, config_value(cache, repo, key));
    if (value && !value->empty() && *value != ".") return *value;
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(cache, {"remote"}, repo, kQuery));
  std::vector<std::string> remotes = split_words(out.text());
  if (remotes.empty()) return err("This repository has no remote to push to. Add a remote first.");
  if (remotes.size() == 1) return remotes[0];
  for (const auto& r : remotes)
    if (r == "origin") return r;
  return err("This branch has no upstream and the repository has several remotes; none is named origin.");
}

CommandResult push_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  GitPathCache& cache = state.git_path_cache;
  std::vector<std::string> args{"push", "--progress"};
  DRAVELO_ASSIGN_OR_RETURN(GitOutput upstream,
                           run_git(cache, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, repo, kQuery));
  if (!upstream.ok()) {
    // The first push of a branch publishes it and makes the pushed branch
    // its upstream, so later pushes, pulls and counts work on their own.
    DRAVELO_ASSIGN_OR_RETURN(auto branch, current_branch(cache, repo));
    if (branch && (*branch).front() != '-') {
      DRAVELO_ASSIGN_OR_RETURN(std::string remote, publish_remote(cache, repo, *branch));
      DRAVELO_TRY(refuse_option_like(remote, "Invalid remote name"));
      args.insert(args.end(), {"--set-upstream", "--", remote, *branch});
    }
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_network(cache, std::move(args), repo, false));
  return JsonText(json{{"summary", out.trimmed_text()}});
}

// A count as "rev-list --count" prints it: an optional "+" and decimal
// digits, at most 4294967295.
json count_value(const std::vector<std::string>& tokens, size_t index) {
  if (index >= tokens.size()) return nullptr;
  std::string_view t = tokens[index];
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t.size() > 10) return nullptr;
  uint64_t value = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return nullptr;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (value > 4294967295ull) return nullptr;
  return value;
}

CommandResult remote_ahead_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  GitPathCache& cache = state.git_path_cache;
  json none = {{"ahead", nullptr}, {"behind", nullptr}};
  DRAVELO_ASSIGN_OR_RETURN(GitOutput upstream, run_git(cache, {"rev-parse", "--abbrev-ref", "@{u}"}, repo, kQuery));
  if (!upstream.ok()) return JsonText(none);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput counts,
                           run_git(cache, {"rev-list", "--left-right", "--count", "@{u}...HEAD"}, repo, kQuery));
  if (!counts.ok()) return JsonText(none);
  // Left side: commits only on the upstream (behind); right: only here (ahead).
  std::vector<std::string> tokens = split_words(counts.text());
  return JsonText(json{{"ahead", count_value(tokens, 1)}, {"behind", count_value(tokens, 0)}});
}

}  // namespace

size_t fetch_joiners(const fs::path& repo) {
  FetchFlights& flights = fetch_flights();
  std::lock_guard<std::mutex> lock(flights.mu);
  auto it = flights.running.find(flight_key(repo));
  return it == flights.running.end() ? 0 : it->second->joiners;
}

void register_remote_commands(CommandTable& table) {
  table.add("git_clone", Shape::Inline, clone_command);
  table.add("git_remote_add", Shape::Inline, remote_add_command);
  table.add("git_pull", Shape::Inline, pull_command);
  table.add("git_remote_ahead", Shape::Inline, remote_ahead_command);
  table.add("git_is_repo", Shape::Sync, is_repo_command);
  table.add("git_get_remote_origin", Shape::Sync, remote_origin_command);
  table.add("git_fetch", Shape::Sync, fetch_command);
  table.add("git_push", Shape::Sync, push_command);
}

}  // namespace dravelo::git
