// Remotes, clone and synchronisation: git_clone, git_clone_cancel,
// git_remote_add, git_is_repo,
// git_get_remote_origin, git_fetch, git_pull, git_push, git_remote_ahead.
// User values that Git could read as options (URLs, remote names, refspecs)
// may not begin with "-".
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "commands/git/git_command.hpp"
#include "commands/git/redaction.hpp"
#include "git_service/remotes.hpp"
#include "git_service/worktree.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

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

// The clones running, by target folder, with what stops each.
struct RunningClones {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> stops;
};

RunningClones& running_clones() {
  static RunningClones clones;
  return clones;
}

// Lists a clone while it runs; refuses a second clone into the same folder.
class CloneListing {
 public:
  explicit CloneListing(std::string key) : key_(std::move(key)) {}
  ~CloneListing() {
    if (!listed_) return;
    std::lock_guard<std::mutex> lock(running_clones().mu);
    running_clones().stops.erase(key_);
  }
  CloneListing(const CloneListing&) = delete;
  CloneListing& operator=(const CloneListing&) = delete;
  bool list() {
    std::lock_guard<std::mutex> lock(running_clones().mu);
    listed_ = running_clones().stops.emplace(key_, stop_).second;
    return listed_;
  }
  const std::atomic<bool>* stop() const { return stop_.get(); }

 private:
  std::string key_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  bool listed_ = false;
};

std::string clone_key(const fs::path& target) { return (fs::absolute(target).lexically_normal()).string(); }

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
  CloneListing listing(clone_key(target.parent / target.name));
  if (!listing.list()) return err("A clone into this folder is already running");
  DRAVELO_TRY(
      clone_repository(state.git, target.parent, target.name, url,
                       CloneOptions{.recurse_submodules = recurse, .depth = depth, .stop_request = listing.stop()}));
  return JsonText(json{{"path", guarded.string()}});
}

// Stops the clone running into "dir", if one is: it ends with nothing left
// behind, and its own call fails. Answers whether one was running.
CommandResult clone_cancel_command(Call& c) {
  std::string dir = c.args.text("dir");
  DRAVELO_ASSIGN_OR_RETURN(fs::path guarded, repo_folder(dir));
  DRAVELO_ASSIGN_OR_RETURN(CloneTarget target, clone_target(guarded.string()));
  std::string key = clone_key(target.parent / target.name);
  std::lock_guard<std::mutex> lock(running_clones().mu);
  auto it = running_clones().stops.find(key);
  bool running = it != running_clones().stops.end();
  if (running) it->second->store(true);
  return JsonText(json{{"running", running}});
}

CommandResult remote_add_command(Call& c) {
  RepoArgs args(c);
  std::string name = c.args.text("name");
  std::string url = c.args.text("url");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(refuse_option_like(name, "Invalid remote name"));
  DRAVELO_TRY(refuse_option_like(url, "Invalid repository URL"));
  DRAVELO_TRY(add_remote(repo, name, url));
  return JsonText();
}

// A folder outside any repository is no error; one that cannot be opened as
// a repository for another reason (a subfolder of one, a bare repository,
// one Git distrusts) is refused with that reason, before anything is shown.
CommandResult is_repo_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open_folder());
  Status root = check_worktree_root(repo.git, repo.dir, true);
  if (!root.ok() && root.error_kind() == ErrorKind::NotRepository) return JsonText(json{{"isRepo", false}});
  DRAVELO_TRY(root);
  return JsonText(json{{"isRepo", true}});
}

CommandResult remote_origin_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(std::optional<std::string> url, remote_url(repo, "origin"));
  return JsonText(json{{"url", url ? json(redact_url_credentials(*url)) : json(nullptr)}});
}

CommandResult fetch_command(Call& c) {
  RepoArgs args(c);
  auto remote = c.args.opt_text("remote");
  auto refspec = c.args.opt_text("refspec");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  // A refspec counts only together with a remote.
  if (remote) {
    DRAVELO_TRY(refuse_option_like(*remote, "Invalid remote name"));
    if (refspec) DRAVELO_TRY(refuse_option_like(*refspec, "Invalid refspec"));
  }
  DRAVELO_TRY(fetch(repo, remote, refspec));
  return JsonText();
}

CommandResult pull_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, pull(repo));
  return with_printed(json{{"summary", redact_url_credentials(out.trimmed_text())}}, printed_text(out));
}

CommandResult push_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, push(repo));
  return with_printed(json{{"summary", redact_url_credentials(out.trimmed_text())}}, printed_text(out));
}

json count_json(const std::optional<uint64_t>& count) { return count ? json(*count) : json(nullptr); }

CommandResult remote_ahead_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(AheadBehind counts, ahead_behind(repo));
  return JsonText(json{{"ahead", count_json(counts.ahead)}, {"behind", count_json(counts.behind)}});
}

}  // namespace

void register_remote_commands(CommandTable& table) {
  table.add("git_clone", Shape::Inline, clone_command);
  table.add("git_clone_cancel", Shape::Sync, clone_cancel_command);
  table.add("git_remote_add", Shape::Inline, remote_add_command);
  table.add("git_pull", Shape::Inline, pull_command);
  table.add("git_remote_ahead", Shape::Inline, remote_ahead_command);
  table.add("git_is_repo", Shape::Sync, is_repo_command);
  table.add("git_get_remote_origin", Shape::Sync, remote_origin_command);
  table.add("git_fetch", Shape::Sync, fetch_command);
  table.add("git_push", Shape::Sync, push_command);
}

}  // namespace dravelo::git
