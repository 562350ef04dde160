#include "commands/git/git_command.hpp"
#include "commands/git/redaction.hpp"
#include "lib/router.hpp"

namespace dravelo {

void register_git_commands(CommandTable& table) {
  CommandTable git;
  git::register_status_commands(git);
  git::register_diff_commands(git);
  git::register_staging_commands(git);
  git::register_commit_commands(git);
  git::register_log_commands(git);
  git::register_branch_commands(git);
  git::register_remote_commands(git);
  git::register_tag_commands(git);
  git::register_stash_commands(git);
  git::register_ignore_template_commands(git);
  // Git's error texts can quote a remote address with a token in it; they
  // leave without the secrets this program holds.
  for (const std::string& name : git.names()) {
    const CommandTable::Entry* entry = git.find(name);
    table.add(name, entry->shape, redacting_errors(entry->fn));
  }
}

}  // namespace dravelo
