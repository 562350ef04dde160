// Remotes, clone and synchronisation: git_clone, git_remote_add, git_is_repo,
// git_get_remote_origin, git_fetch, git_pull, git_push, git_remote_ahead.
// User values that Git could read as options (URLs, remote names, refspecs)
// follow "--" and may not begin with "-".
#include "commands/git/git_command.hpp"
#include "git_service/words.hpp"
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
  std::vector<std::string> args{"clone"};
  if (recurse) args.emplace_back("--recurse-submodules");
  if (depth && *depth > 0) args.insert(args.end(), {"--depth", std::to_string(*depth)});
  args.insert(args.end(), {"--", url, target.name});
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), target.parent));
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
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, {"remote", "add", "--", name, url}, repo));
  // A remote of that name is already there: nothing to do.
  if (!out.ok() && out.raw_error_text().find("already exists") == std::string::npos)
    return err(failure_text(out, true));
  return JsonText();
}

CommandResult is_repo_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, {"rev-parse", "--is-inside-work-tree"}, repo));
  return JsonText(json{{"isRepo", out.ok() && out.trimmed_text() == "true"}});
}

CommandResult remote_origin_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, {"remote", "get-url", "origin"}, repo));
  return JsonText(json{{"url", out.ok() ? json(out.trimmed_text()) : json(nullptr)}});
}

CommandResult fetch_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  auto remote = c.args.opt_text("remote");
  auto refspec = c.args.opt_text("refspec");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  std::vector<std::string> args{"fetch"};
  // A refspec counts only together with a remote.
  if (remote) {
    DRAVELO_TRY(refuse_option_like(*remote, "Invalid remote name"));
    args.insert(args.end(), {"--", *remote});
    if (refspec) {
      DRAVELO_TRY(refuse_option_like(*refspec, "Invalid refspec"));
      args.push_back(*refspec);
    }
  }
  DRAVELO_TRY(run_checked(state.git_path_cache, std::move(args), repo));
  return JsonText();
}

CommandResult pull_or_push(Call& c, const char* verb) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked_untrimmed(state.git_path_cache, {verb}, repo));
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
  DRAVELO_ASSIGN_OR_RETURN(GitOutput upstream, run_git(cache, {"rev-parse", "--abbrev-ref", "@{u}"}, repo));
  if (!upstream.ok()) return JsonText(none);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput counts,
                           run_git(cache, {"rev-list", "--left-right", "--count", "@{u}...HEAD"}, repo));
  if (!counts.ok()) return JsonText(none);
  // Left side: commits only on the upstream (behind); right: only here (ahead).
  std::vector<std::string> tokens = split_words(counts.text());
  return JsonText(json{{"ahead", count_value(tokens, 1)}, {"behind", count_value(tokens, 0)}});
}

}  // namespace

void register_remote_commands(CommandTable& table) {
  table.add("git_clone", Shape::Inline, clone_command);
  table.add("git_remote_add", Shape::Inline, remote_add_command);
  table.add("git_pull", Shape::Inline, [](Call& c) { return pull_or_push(c, "pull"); });
  table.add("git_remote_ahead", Shape::Inline, remote_ahead_command);
  table.add("git_is_repo", Shape::Sync, is_repo_command);
  table.add("git_get_remote_origin", Shape::Sync, remote_origin_command);
  table.add("git_fetch", Shape::Sync, fetch_command);
  table.add("git_push", Shape::Sync, [](Call& c) { return pull_or_push(c, "push"); });
}

}  // namespace dravelo::git
