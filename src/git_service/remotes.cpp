#include "git_service/remotes.hpp"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "git_service/commits.hpp"
#include "git_service/left_state.hpp"
#include "git_service/words.hpp"
#include "git_service/worktree.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

namespace {

std::atomic<long long> g_remote_question_ms{5'000};

// A network run whose failure is reported with progress meters removed and
// any report on standard output (a pull's CONFLICT lines) kept.
Result<GitOutput> run_network(GitContext& git, std::vector<std::string> args, const fs::path& cwd, bool trimmed,
                              const GitRunOptions& options = kNetwork) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(git, std::move(args), cwd, options));
  if (!out.ok()) return git_report_failure(out, trimmed);
  return out;
}

// Fetches in progress, by repository folder.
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

Status fetch_once(GitContext& git, const fs::path& repo, std::vector<std::string> args) {
  FetchFlights& flights = fetch_flights();
  std::string key = flight_key(repo);
  std::shared_ptr<FetchFlight> flight;
  {
    std::unique_lock<std::mutex> lock(flights.mu);
    for (auto it = flights.running.find(key); it != flights.running.end(); it = flights.running.find(key)) {
      std::shared_ptr<FetchFlight> running = it->second;
      if (running->args != args) {
        // Another fetch (the background one, say) holds the remote-tracking
        // refs: this one starts once it has ended.
        flights.cv.wait(lock, [&] { return running->done; });
        continue;
      }
      ++running->joiners;
      flights.cv.wait(lock, [&] { return running->done; });
      return running->result;
    }
    flight = std::make_shared<FetchFlight>();
    flight->args = args;
    flights.running[key] = flight;
  }
  Status result;
  auto run = run_network(git, std::move(args), repo, true);
  if (!run.ok()) result = std::move(run).take_error();
  {
    std::lock_guard<std::mutex> lock(flights.mu);
    flight->result = result;
    flight->done = true;
    flights.running.erase(key);
  }
  flights.cv.notify_all();
  return result;
}

// A configuration value as Git prints it; its exit status tells whether it
// is set at all.
Result<GitOutput> config_value(const Repo& repo, const std::string& key) {
  return run_git(repo.git, {"config", "--get", key}, repo.dir, kQuery);
}

// The checked-out branch, or nothing when HEAD is detached.
Result<std::optional<std::string>> current_branch(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(repo.git, {"symbolic-ref", "--quiet", "--short", "HEAD"}, repo.dir, kQuery));
  if (!out.ok() || out.line_text().empty()) return std::optional<std::string>();
  return std::optional<std::string>(out.line_text());
}

// The remote a branch without upstream is published to: the one configured
// for pushing or for the branch, else the only remote, else "origin".
Result<std::string> publish_remote(const Repo& repo, const std::string& branch) {
  for (const std::string& key :
       {"branch." + branch + ".pushRemote", std::string("remote.pushDefault"), "branch." + branch + ".remote"}) {
    DRAVELO_ASSIGN_OR_RETURN(GitOutput out, config_value(repo, key));
    std::string value = out.ok() ? out.line_text() : std::string();
    if (!value.empty() && value != ".") return value;
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, {"remote"}, repo.dir, kQuery));
  // One remote name a line, each whole (a name may end in white space).
  std::vector<std::string> remotes;
  for (auto& line : split_lines(out.text()))
    if (!line.empty()) remotes.push_back(std::move(line));
  if (remotes.empty()) return err("This repository has no remote to push to. Add a remote first.");
  if (remotes.size() == 1) return remotes[0];
  for (const auto& r : remotes)
    if (r == "origin") return r;
  return err("This branch has no upstream and the repository has several remotes; none is named origin.");
}

// Where a push of a branch lands: the remote and the ref there.
struct PushTarget {
  std::string remote;
  std::string ref;
};

// The push target of a branch with an upstream, as a plain "git push" picks
// it: the remote it pushes to (pushRemote, pushDefault, else the upstream's),
// and the ref there that the push refspec or push.default names: the
// upstream's own ref when pushing to the upstream's remote, else the
// branch's own name. None when Git cannot say.
Result<std::optional<PushTarget>> push_target(const Repo& repo, const std::string& branch) {
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_git(repo.git,
              {"for-each-ref",
               "--format=%(push:remotename)%00%(push:remoteref)%00%(upstream:remotename)%00%(upstream:remoteref)",
               "refs/heads/" + branch},
              repo.dir, kQuery));
  std::vector<std::string> fields = split(out.line_text(), '\0');
  if (!out.ok() || fields.size() < 4 || fields[0].empty()) return std::optional<PushTarget>();
  std::string ref = fields[1];
  if (ref.empty()) ref = fields[2] == fields[0] && !fields[3].empty() ? fields[3] : "refs/heads/" + branch;
  return std::optional<PushTarget>(PushTarget{fields[0], ref});
}

// The commit the server's `ref` names: empty when it has no such ref, none
// when the server could not be asked. Bounded like every network run.
std::optional<std::string> server_ref_commit(const Repo& repo, const PushTarget& target) {
  auto out = run_git(repo.git, {"ls-remote", "--", target.remote, target.ref}, repo.dir,
                     GitRunOptions{.c_locale = true, .read_only = true, .network = true});
  if (!out.ok() || !out->ok()) return std::nullopt;
  for (const std::string& line : split_lines(out->text())) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos && line.substr(tab + 1) == target.ref) return line.substr(0, tab);
  }
  return std::string();
}

// A ref of the server as the user names it: a branch by its name.
std::string ref_name(const std::string& ref) {
  constexpr std::string_view kHeads = "refs/heads/";
  return starts_with(ref, kHeads) ? ref.substr(kHeads.size()) : ref;
}

// The answer of a push whose transfer stalled or was stopped: whether the
// server took the commits before, asked of the server itself.
Error unfinished_push(const Repo& repo, const std::optional<PushTarget>& target, const std::string& pushed,
                      const Error& failure) {
  std::optional<std::string> on_server;
  if (target && !pushed.empty()) on_server = server_ref_commit(repo, *target);
  if (!on_server)
    return err(with_sentence(failure.message,
                             "Whether the push reached the server could not be checked; pushing again is safe."),
               failure.kind);
  const std::string branch = ref_name(target->ref);
  if (*on_server == pushed)
    return err("The push reached the server, but its hook was stopped: the server's " + branch + " is at " +
                   pushed.substr(0, 7) + " as pushed, then " +
                   (failure.kind == ErrorKind::Stopped ? "Git was stopped" : "the remote stopped answering") +
                   " while the server's hooks ran. Pushing again is not needed.",
               failure.kind);
  std::string where = on_server->empty() ? "it has no branch " + branch + " yet"
                                         : "its " + branch + " is still at " + on_server->substr(0, 7);
  return err(with_sentence(failure.message, "The push did not reach the server: " + where + "."), failure.kind);
}

// The answer of a push that a hook of the server refused ("[remote
// rejected] ... (pre-receive hook declined)"), with what the hook said (its
// "remote: " lines); none for any other failure. These words of Git and of
// the server are the same in every language.
std::optional<std::string> hook_refusal(const GitOutput& out) {
  std::optional<std::string> reason;
  std::vector<std::string> said;
  for (const std::string& line : split_lines(without_progress(out.raw_error_text()))) {
    if (starts_with(line, "remote: ")) {
      std::string text = line;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      if (trim(text.substr(7)).empty()) continue;
      said.push_back(text);
      continue;
    }
    if (line.find("[remote rejected]") == std::string::npos) continue;
    size_t open = line.rfind(" (");
    if (open == std::string::npos || line.back() != ')') continue;
    std::string why = line.substr(open + 2, line.size() - open - 3);
    if (why.find("hook declined") != std::string::npos && !reason) reason = why;
  }
  if (!reason) return std::nullopt;
  std::string text = "The server's hook refused the push (" + *reason + "), so the server did not take the commits.";
  if (!said.empty()) {
    text += " It said:";
    for (const std::string& line : said) text += "\n" + line;
  }
  return text + "\n";
}

// A count as "rev-list --count" prints it: an optional "+" and decimal
// digits, at most 4294967295.
std::optional<uint64_t> count_value(const std::vector<std::string>& tokens, size_t index) {
  if (index >= tokens.size()) return std::nullopt;
  std::string_view t = tokens[index];
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (value > 4294967295ull) return std::nullopt;
  return value;
}

}  // namespace

Status clone_repository(GitContext& git, const fs::path& parent, const std::string& name, const std::string& url,
                        const CloneOptions& options) {
  std::vector<std::string> args{"clone", "--progress"};
  if (options.recurse_submodules) args.emplace_back("--recurse-submodules");
  if (options.depth && *options.depth > 0) args.insert(args.end(), {"--depth", std::to_string(*options.depth)});
  args.insert(args.end(), {"--", url, name});
  // The folder is made here, so that it is known to be this clone's own:
  // Git clones into an empty folder as into one it makes itself.
  const fs::path target = parent / name;
  std::error_code ec;
  bool made = fs::create_directory(target, ec);
  bool was_empty = !made && !ec && fs::is_directory(target, ec) && fs::is_empty(target, ec) && !ec;
  GitRunOptions run_options = kNetwork;
  run_options.stop_request = options.stop_request;
  auto run = run_network(git, std::move(args), parent, true, run_options);
  if (run.ok()) return ok_status();
  // Git removes what it made when it fails while fetching, but keeps a
  // repository whose checkout failed or was stopped (a filter, a hook):
  // nothing of a clone that did not succeed is kept.
  std::error_code rm;
  if (made) {
    fs::remove_all(target, rm);
  } else if (was_empty) {
    for (fs::directory_iterator it(target, rm), end; !rm && it != end; it.increment(rm)) {
      std::error_code one;
      fs::remove_all(it->path(), one);
      if (one && !rm) rm = one;
    }
  }
  bool stopped = run.error_kind() == ErrorKind::Stopped;
  if (rm) {
    std::string left =
        "the folder of the clone could not be removed: " + target.string() + " (" + fs_error_text(rm) + ")";
    return err(stopped ? "The clone was stopped, but " + left : run.error() + "\nThe clone failed, and " + left,
               run.error_kind());
  }
  return err(stopped ? std::string(kCloneStoppedText) : run.error(), run.error_kind());
}

Status add_remote(const Repo& repo, const std::string& name, const std::string& url) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(repo.git, {"remote", "add", "--", name, url}, repo.dir,
                                   GitRunOptions{.c_locale = true, .read_only = false, .network = false}));
  // A remote of that name is already there: nothing to do. Git exits with 3
  // for exactly that.
  if (!out.ok() && out.status != 3 && classify_git_failure(out) != ErrorKind::AlreadyExists)
    return git_failure(out, true);
  return ok_status();
}

Result<std::optional<std::string>> remote_url(const Repo& repo, const std::string& name) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, {"remote", "get-url", name}, repo.dir, kQuery));
  if (!out.ok()) return std::optional<std::string>();
  return std::optional<std::string>(out.trimmed_text());
}

Status fetch(const Repo& repo, const std::optional<std::string>& remote, const std::optional<std::string>& refspec) {
  std::vector<std::string> args{"fetch", "--progress"};
  if (remote) {
    args.insert(args.end(), {"--", *remote});
    if (refspec) args.push_back(*refspec);
  }
  Status fetched = fetch_once(repo.git, repo.dir, std::move(args));
  // A transfer that stalls ends before any ref is written.
  if (!fetched.ok() && fetched.error_kind() == ErrorKind::Stalled)
    return err(with_sentence(fetched.error(), "Nothing was changed locally."), ErrorKind::Stalled);
  return fetched;
}

std::chrono::milliseconds remote_question_limit() { return std::chrono::milliseconds(g_remote_question_ms.load()); }

void set_remote_question_limit(std::chrono::milliseconds limit) { g_remote_question_ms.store(limit.count()); }

size_t fetch_joiners(const fs::path& repo) {
  FetchFlights& flights = fetch_flights();
  std::lock_guard<std::mutex> lock(flights.mu);
  auto it = flights.running.find(flight_key(repo));
  return it == flights.running.end() ? 0 : it->second->joiners;
}

namespace {

// The commit the remote's branch of that name points to: "" when the remote
// has no such branch, nothing when the remote cannot be asked (then its
// remote-tracking branch, as last fetched, stands in).
std::optional<std::string> remote_branch_tip(const Repo& repo, const std::string& remote, const std::string& branch) {
  GitRunOptions options = kNetwork;
  options.c_locale = true;
  // Only advice hangs on the answer: a remote that accepts and never answers
  // must not hold it for the whole stall limit.
  options.time_limit = remote_question_limit();
  auto listed = run_git(repo.git, {"ls-remote", "--heads", "--", remote, "refs/heads/" + branch}, repo.dir, options);
  if (listed.ok() && listed->ok()) {
    std::vector<std::string> words = split_words(listed->text());
    return words.empty() ? std::string() : words[0];
  }
  auto tracked = run_git(repo.git, {"rev-parse", "--verify", "--quiet", "refs/remotes/" + remote + "/" + branch},
                         repo.dir, kQuery);
  if (tracked.ok() && tracked->ok()) return tracked->trimmed_text();
  return std::nullopt;
}

// Why a branch without upstream cannot be pulled, and what works instead: a
// push publishes it, unless it has no commit yet or the remote's branch of
// the same name holds commits it lacks (that push would be refused).
Error no_upstream_to_pull(const Repo& repo, const std::string& branch) {
  const std::string named = "Branch '" + branch + "'";
  const std::string push_first =
      named +
      " has no upstream branch to pull from: it was never pushed, or it does not track a remote branch. Push it "
      "first, which publishes it and makes the pushed branch its upstream.";
  Result<std::string> remote = publish_remote(repo, branch);
  if (!remote.ok()) return err(push_first, ErrorKind::NoUpstream);
  Result<bool> unborn = head_is_unborn(repo);
  bool no_commit = unborn.ok() && *unborn;
  std::optional<std::string> tip = remote_branch_tip(repo, *remote, branch);
  const std::string theirs = *remote + " already has a branch '" + branch + "'";
  const std::string tracking = *remote + "/" + branch;
  if (no_commit) {
    if (tip && !tip->empty())
      return err(named + " has no commit yet, and " + theirs + ". Get it with \"git pull " + *remote + " " + branch +
                     "\" and make it the upstream with \"git branch --set-upstream-to=" + tracking +
                     "\" (in the terminal); then pulling works here.",
                 ErrorKind::NoUpstream);
    return err(named +
                   " has no commit yet, so there is nothing to pull into or push. Make the first commit, then push it, "
                   "which publishes the branch and makes the pushed branch its upstream.",
               ErrorKind::NoUpstream);
  }
  if (tip && !tip->empty()) {
    // A push works only where the remote's branch is part of this one.
    auto contained = run_git(repo.git, {"merge-base", "--is-ancestor", *tip, "HEAD"}, repo.dir, kQuery);
    if (!(contained.ok() && contained->ok()))
      return err(named + " has no upstream branch, and " + theirs +
                     " with commits this one does not have, so a push would be refused. Make that branch its "
                     "upstream with \"git fetch " +
                     *remote + "\" and \"git branch --set-upstream-to=" + tracking + "\" (in the terminal), then pull.",
                 ErrorKind::NoUpstream);
  }
  return err(push_first, ErrorKind::NoUpstream);
}

}  // namespace

Result<GitOutput> pull(const Repo& repo, const std::atomic<bool>* stop_request) {
  DRAVELO_TRY(refuse_during_operation(repo, "pull"));
  std::vector<std::string> args{"pull", "--progress"};
  // Git refuses to pull a branch that has diverged until told how to
  // reconcile it. The user's own setting decides when there is one;
  // otherwise the branches are merged.
  DRAVELO_ASSIGN_OR_RETURN(auto branch, current_branch(repo));
  std::vector<std::string> keys{"pull.rebase", "pull.ff"};
  if (branch) keys.push_back("branch." + *branch + ".rebase");
  bool chosen = false;
  // The branch's own rebase setting wins over pull.rebase, as in Git.
  std::optional<std::string> rebase_key;
  bool rebases = false;
  for (const auto& key : keys) {
    DRAVELO_ASSIGN_OR_RETURN(GitOutput value, config_value(repo, key));
    chosen = chosen || value.ok();
    if (value.ok() && key != "pull.ff") {
      std::string v = value.trimmed_text();
      rebase_key = (v == "interactive" || v == "i") ? std::optional<std::string>(key) : std::nullopt;
      std::string lower = ascii_lower(v);
      rebases = !(lower.empty() || lower == "false" || lower == "no" || lower == "off" || lower == "0");
    }
  }
  // An interactive rebase opens its plan in an editor, which is not done
  // here: refused before anything is fetched or stashed.
  if (rebase_key)
    return err("Pull not started: " + *rebase_key +
               " is \"interactive\", so Git would open the rebase plan in an editor, which is not done from this "
               "window. Pull in the terminal, or set " +
               *rebase_key + " to true or false.");
  if (!chosen) args.emplace_back("--no-rebase");
  // Git pulls into a branch what its upstream setting names; without one it
  // would answer with a page about tracking information after fetching.
  if (branch) {
    DRAVELO_ASSIGN_OR_RETURN(GitOutput merge, config_value(repo, "branch." + *branch + ".merge"));
    if (!merge.ok()) {
      DRAVELO_ASSIGN_OR_RETURN(GitOutput remotes, run_checked(repo.git, {"remote"}, repo.dir, kQuery));
      if (split_words(remotes.text()).empty())
        return err("This repository has no remote to pull from. Add a remote first.", ErrorKind::NoUpstream);
      return no_upstream_to_pull(repo, *branch);
    }
  }
  // The commits replayed by a rebasing pull keep their messages whatever
  // commit.cleanup says (its "strip" would empty "#42 fix crash").
  GitRunOptions options = kNetwork;
  options.verbatim_messages = true;
  options.stop_request = stop_request;
  // A pull that fails or is stopped says what it left: a merge or rebase in
  // progress, a merge made, or the branch as it was.
  DRAVELO_ASSIGN_OR_RETURN(RunStart start, note_run_start(repo));
  auto run = run_network(repo.git, std::move(args), repo.dir, false, options);
  if (!run.ok())
    return with_state_left(repo, start, rebases ? LocalWork::Rebase : LocalWork::Merge, std::move(run).take_error());
  GitOutput out = std::move(run).value();
  // A pull that stashed local changes first ("rebase.autoStash") succeeds
  // even when putting them back meets conflicts: Git only warns, and the
  // files hold conflict markers. That warning is the answer, as a failure.
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> unmerged, unmerged_paths(repo));
  if (!unmerged.empty()) return err(report_failure_text(out, false), ErrorKind::Unmerged);
  return out;
}

namespace {

// Whether a push was refused because the remote's branch has commits the
// pushed one lacks. The reasons in Git's ref lines ("[rejected] main -> main
// (fetch first)") are not translated.
bool behind_remote(const GitOutput& out) {
  for (const auto& line : split(out.err, '\n')) {
    if (line.find("[rejected]") == std::string::npos) continue;
    if (line.find("(fetch first)") != std::string::npos || line.find("(non-fast-forward)") != std::string::npos)
      return true;
  }
  return false;
}

// Whether every ref Git refused was refused as "non-fast-forward": the
// remote's tip is a commit known here ("fetch first" means it is not, so
// the remote has commits this repository never saw).
bool only_non_fast_forward(const GitOutput& out) {
  bool any = false;
  for (const auto& line : split(out.err, '\n')) {
    if (line.find("[rejected]") == std::string::npos) continue;
    if (line.find("(non-fast-forward)") == std::string::npos) return false;
    any = true;
  }
  return any;
}

// The most reflog entries of a branch looked through for the remote's tip.
constexpr size_t kMaxReflogEntries = 1000;

// Whether the remote's branch that `branch` pushes to holds no commit of
// its own but ones this branch had before its history was rewritten (an
// amend, a rebase or a reset after a push): its tip, as last fetched or
// pushed, is reachable from an earlier state of the branch in its reflog.
bool rewritten_since_pushed(const Repo& repo, const std::string& branch, const std::optional<PushTarget>& target) {
  std::vector<std::string> tracking{"refs/heads/" + branch + "@{push}"};
  if (target) tracking.push_back("refs/remotes/" + target->remote + "/" + ref_name(target->ref));
  std::string tip;
  for (const auto& ref : tracking) {
    auto out = run_git(repo.git, {"rev-parse", "--verify", "--quiet", ref + "^{commit}"}, repo.dir, kQuery);
    if (out.ok() && out->ok() && !out->trimmed_text().empty()) {
      tip = out->trimmed_text();
      break;
    }
  }
  if (tip.empty()) return false;
  auto log = run_git(repo.git,
                     {"reflog", "show", "-n", std::to_string(kMaxReflogEntries), "--format=%H", "refs/heads/" + branch},
                     repo.dir, kQuery);
  if (!log.ok() || !log->ok()) return false;
  std::vector<std::string> args{"rev-list", "--count", tip, "--not"};
  std::set<std::string> seen;
  for (auto& id : split_words(log->text()))
    if (seen.insert(id).second) args.push_back(std::move(id));
  if (args.size() == 4) return false;
  // Reachable from one of the earlier states: no commit of the tip is left.
  auto left = run_git(repo.git, std::move(args), repo.dir, kQuery);
  return left.ok() && left->ok() && left->trimmed_text() == "0";
}

}  // namespace

Result<GitOutput> push(const Repo& repo, const std::atomic<bool>* stop_request) {
  DRAVELO_TRY(refuse_during_operation(repo, "push"));
  std::vector<std::string> args{"push", "--progress"};
  DRAVELO_ASSIGN_OR_RETURN(auto branch, current_branch(repo));
  std::optional<PushTarget> target;
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput upstream,
      run_git(repo.git, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, repo.dir, kQuery));
  if (!upstream.ok()) {
    // The first push of a branch publishes it and makes the pushed branch
    // its upstream, so later pushes, pulls and counts work on their own.
    if (branch && (*branch).front() != '-') {
      DRAVELO_ASSIGN_OR_RETURN(std::string remote, publish_remote(repo, *branch));
      if (!remote.empty() && remote[0] == '-') return err("Invalid remote name");
      args.insert(args.end(), {"--set-upstream", "--", remote, *branch});
      target = PushTarget{remote, "refs/heads/" + *branch};
    }
  } else if (branch) {
    DRAVELO_ASSIGN_OR_RETURN(target, push_target(repo, *branch));
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput head,
                           run_git(repo.git, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}, repo.dir, kQuery));
  GitRunOptions options = kNetwork;
  options.stop_request = stop_request;
  auto run = run_git(repo.git, std::move(args), repo.dir, options);
  if (!run.ok()) {
    Error failure = std::move(run).take_error();
    // The transfer ended early: the server may hold the commits already.
    if (failure.kind == ErrorKind::Stalled || failure.kind == ErrorKind::Stopped)
      return unfinished_push(repo, target, head.trimmed_text(), failure);
    return failure;
  }
  GitOutput out = std::move(run).value();
  if (!out.ok()) {
    if (std::optional<std::string> refused = hook_refusal(out)) return err(*refused, ErrorKind::Rejected);
    // Git's advice for a branch that moved on at the remote comes last,
    // after the refs and hints: said first, in one sentence.
    if (behind_remote(out)) {
      // After an amend of a pushed commit the remote is "ahead" only with
      // the commit it replaced: a pull would merge the old one back.
      const bool rewritten = branch && only_non_fast_forward(out) && rewritten_since_pushed(repo, *branch, target);
      return err(
          std::string(rewritten ? kRewrittenHistoryText : kPullFirstText) + "\n\n" + report_failure_text(out, false),
          ErrorKind::Rejected);
    }
    return git_report_failure(out, false);
  }
  return out;
}

Result<AheadBehind> ahead_behind(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput upstream,
                           run_git(repo.git, {"rev-parse", "--abbrev-ref", "@{u}"}, repo.dir, kQuery));
  if (!upstream.ok()) return AheadBehind{};
  DRAVELO_ASSIGN_OR_RETURN(GitOutput counts,
                           run_git(repo.git, {"rev-list", "--left-right", "--count", "@{u}...HEAD"}, repo.dir, kQuery));
  if (!counts.ok()) return AheadBehind{};
  // Left side: commits only on the upstream (behind); right: only here (ahead).
  std::vector<std::string> tokens = split_words(counts.text());
  return AheadBehind{count_value(tokens, 1), count_value(tokens, 0)};
}

}  // namespace dravelo::git
