/*
 * Turns a call's arguments into a checked repository and adds optional parts to the replies.
 * RepoArgs stores the path when constructed and validates it on opening, so a refused path comes
 * back as an error result. ShownArgs likewise holds the caller's rows until reach() resolves them
 * against an open repository.
 */
#include "commands/git/git_command.hpp"

#include "commands/git/redaction.hpp"
#include "git_service/commits.hpp"
#include "git_service/worktree.hpp"
#include "lib/app_state.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::git {

Result<fs::path> repo_folder(std::string_view path) {
  DRAVELO_ASSIGN_OR_RETURN(std::string guarded, validate_user_path(path));
  return fs::path(guarded);
}

RepoArgs::RepoArgs(Call& c) : git_(c.state().git), path_(c.args.text("path")) {}

Result<Repo> RepoArgs::open() const {
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, open_folder());
  DRAVELO_TRY(check_worktree_root(repo.git, repo.dir));
  // What a commit killed half-way left is finished before anything reads
  // or writes the index.
  DRAVELO_TRY(repair_interrupted_commit(repo));
  return repo;
}

// Validates the path only; open() adds the worktree check and the repair.
Result<Repo> RepoArgs::open_folder() const {
  DRAVELO_ASSIGN_OR_RETURN(fs::path dir, repo_folder(path_));
  return Repo{git_, std::move(dir)};
}

// An empty value passes; "-f" is refused, since Git could take it for an option.
Status refuse_option_like(std::string_view value, const char* message) {
  if (!value.empty() && value[0] == '-') return err(message);
  return ok_status();
}

ShownArgs::ShownArgs(Call& c) : rows_(c.args.opt_text_list("shown")), listed_at_(c.args.opt_text("listedAt")) {}

Result<ShownReach> ShownArgs::reach(const Repo& repo, ShownLists lists, WhenChanged when_changed) const {
  // Without rows the reach is a default one, and "listedAt" is ignored.
  if (!rows_) return ShownReach{};
  if (!listed_at_) return err("The rows shown came without the time their list was read (\"listedAt\").");
  DRAVELO_ASSIGN_OR_RETURN(ListedAt at, parse_listed_at(*listed_at_));
  return reach_of_shown(repo, *rows_, at, lists, when_changed);
}

void add_left_alone(json& answer, const ShownReach& reach) {
  std::string text = left_alone_text(reach);
  // With no text the answer stays untouched, even when null.
  if (text.empty()) return;
  if (answer.is_null()) answer = json::object();
  answer["leftAlone"] = lossy_utf8(text);
}

JsonText with_printed(json answer, const std::string& printed) {
  if (!printed.empty()) answer["output"] = redact(printed, {});
  return JsonText(std::move(answer));
}

}  // namespace dravelo::git
