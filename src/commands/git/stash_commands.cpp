// Stash: push, list, pop, apply and drop of entries chosen by position (and,
// when the caller sends it, checked by commit id).
#include "commands/git/git_command.hpp"
#include "git_service/stash.hpp"

namespace dravelo::git {

namespace {

CommandResult push_command(Call& c) {
  RepoArgs args(c);
  auto message = c.args.opt_text("message");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(stash_push(repo, message));
  return JsonText();
}

CommandResult list_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(std::vector<StashListEntry> listed, stash_list(repo));
  ojson entries = ojson::array();
  uint64_t index = 0;
  for (auto& item : listed) {
    ojson entry = ojson::object();
    entry["index"] = index++;
    entry["message"] = std::move(item.message);
    if (!item.id.empty()) entry["sha"] = std::move(item.id);
    entries.push_back(std::move(entry));
  }
  return JsonText(ojson{{"entries", std::move(entries)}});
}

// pop and apply act on the newest entry when no index is given; drop needs one.
// "sha", when given, is the commit id of the entry the caller listed at that
// index: the command is refused when the list has changed under it.
CommandResult entry_command(Call& c, StashAction action, bool index_required) {
  RepoArgs args(c);
  uint64_t index = index_required ? c.args.u64("index") : c.args.opt_u64("index").value_or(0);
  auto sha = c.args.opt_text("sha");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(stash_entry(repo, action, index, sha));
  return JsonText();
}

}  // namespace

void register_stash_commands(CommandTable& table) {
  table.add("git_stash_push", Shape::Sync, push_command);
  table.add("git_stash_list", Shape::Sync, list_command);
  table.add("git_stash_pop", Shape::Sync, [](Call& c) { return entry_command(c, StashAction::Pop, false); });
  table.add("git_stash_apply", Shape::Sync, [](Call& c) { return entry_command(c, StashAction::Apply, false); });
  table.add("git_stash_drop", Shape::Sync, [](Call& c) { return entry_command(c, StashAction::Drop, true); });
}

}  // namespace dravelo::git
