// Local branches: list, clean-up candidates, delete, create and checkout.
#include "commands/git/git_command.hpp"
#include "git_service/branches.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

CommandResult list_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(BranchList list, branch_list(repo));
  return JsonText(json{{"branches", list.branches}, {"current", list.current}});
}

CommandResult cleanup_candidates_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(CleanupCandidates found, cleanup_candidates(repo));
  return JsonText(json{{"current", found.current}, {"merged", found.merged}, {"stale", found.stale}});
}

// Why a branch name cannot be used, or nothing when it can.
Status check_branch_name(const std::string& name) {
  if (name.empty()) return err("Branch name is empty");
  if (name.find('\0') != std::string::npos || name.find("..") != std::string::npos || name[0] == '-' ||
      name.find_first_of(" \\\t\n\r") != std::string::npos)
    return err("Invalid branch name");
  return ok_status();
}

// The name without the ASCII blanks typed or pasted around it; other white
// space (U+3000, U+2028) may end a real branch name and is kept.
std::string without_ascii_blanks(std::string_view name) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  size_t start = name.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return std::string(name.substr(start, name.find_last_not_of(kBlanks) - start + 1));
}

CommandResult delete_command(Call& c) {
  RepoArgs args(c);
  std::string raw_name = c.args.text("name");
  bool force = c.args.opt_bool("force").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  std::string name = without_ascii_blanks(raw_name);
  DRAVELO_TRY(check_branch_name(name));
  DRAVELO_TRY(delete_branch(repo, name, force));
  return JsonText();
}

CommandResult create_command(Call& c) {
  RepoArgs args(c);
  std::string name = c.args.text("name");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(refuse_option_like(name, "Invalid branch name"));
  DRAVELO_TRY(create_branch(repo, name));
  return JsonText(json{{"name", name}});
}

CommandResult checkout_command(Call& c) {
  RepoArgs args(c);
  std::string name = c.args.text("name");
  auto start_point = c.args.opt_text("startPoint");
  // The name is a local branch the caller listed: one deleted since is
  // refused rather than made again from a remote branch or a tag of that name.
  bool listed = c.args.opt_bool("listed").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(refuse_option_like(name, "Invalid branch name"));
  if (start_point) DRAVELO_TRY(refuse_option_like(*start_point, "Invalid start point"));
  if (listed && !start_point) DRAVELO_TRY(require_local_branch(repo, name));
  DRAVELO_ASSIGN_OR_RETURN(std::string printed, checkout_branch(repo, name, start_point));
  return with_printed(json{{"name", name}}, printed);
}

}  // namespace

void register_branch_commands(CommandTable& table) {
  table.add("git_branch_list", Shape::Sync, list_command);
  table.add("git_branch_cleanup_candidates", Shape::Sync, cleanup_candidates_command);
  table.add("git_branch_delete", Shape::Sync, delete_command);
  table.add("git_branch_create", Shape::Sync, create_command);
  table.add("git_branch_checkout", Shape::Sync, checkout_command);
}

}  // namespace dravelo::git
