// git_status: the working tree's branch and changed files.
#include "commands/git/git_command.hpp"
#include "git_service/status.hpp"

namespace dravelo::git {

namespace {

CommandResult status_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(GitStatusSummary summary, git_status(repo.git, repo.dir));
  return JsonText(to_json(summary));
}

}  // namespace

void register_status_commands(CommandTable& table) { table.add("git_status", Shape::Inline, status_command); }

}  // namespace dravelo::git
