#include "git_service/stash.hpp"

#include <algorithm>
#include <cctype>

#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

std::string entry_name(uint64_t index) { return "stash@{" + std::to_string(index) + "}"; }

// The commit id of the newest stash entry, empty when there is none.
Result<std::string> stash_head(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(repo.git, {"rev-parse", "--quiet", "--verify", "refs/stash"}, repo.dir, kQuery));
  return out.ok() ? out.trimmed_text() : std::string();
}

const char* verb_of(StashAction action) {
  switch (action) {
    case StashAction::Pop: return "pop";
    case StashAction::Apply: return "apply";
    case StashAction::Drop: return "drop";
  }
  return "apply";
}

const char* done_of(StashAction action) {
  switch (action) {
    case StashAction::Pop: return "popped";
    case StashAction::Apply: return "applied";
    case StashAction::Drop: return "dropped";
  }
  return "applied";
}

bool is_commit_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

// Entries are addressed by position, and every push, pop or drop made
// outside shifts the positions: the entry at `index` must still be the one
// the caller saw there.
Status check_entry_is(const Repo& repo, StashAction action, uint64_t index, const std::string& expected_id) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, {"stash", "list", "--format=%H"}, repo.dir, kQuery));
  std::vector<std::string> ids;
  for (const std::string& line : split_lines(out.text()))
    if (!trim(line).empty()) ids.push_back(trim(line));
  if (index < ids.size() && ids[index] == expected_id) return ok_status();
  std::string shown = entry_name(index);
  std::string nothing = std::string(" Nothing was ") + done_of(action) + "; look at the list again.";
  auto now = std::find(ids.begin(), ids.end(), expected_id);
  if (now != ids.end())
    return err("The stash list changed since it was shown: the entry shown as " + shown + " is now " +
               entry_name(static_cast<uint64_t>(now - ids.begin())) + "." + nothing);
  return err("The stash list changed since it was shown: the entry shown as " + shown +
             " is no longer in it (popped or dropped elsewhere)." + nothing);
}

}  // namespace

Status stash_push(const Repo& repo, const std::optional<std::string>& message) {
  // A stash in the middle of a merge would drop the merge state without a
  // word; in the middle of a rebase it would stash onto its detached HEAD.
  DRAVELO_TRY(refuse_during_operation(repo, "stash"));
  std::vector<std::string> args{"stash", "push"};
  if (message && !trim(*message).empty()) args.insert(args.end(), {"-m", *message});
  DRAVELO_ASSIGN_OR_RETURN(std::string before, stash_head(repo));
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  DRAVELO_ASSIGN_OR_RETURN(std::string after, stash_head(repo));
  if (after == before) return err("No local changes to save", ErrorKind::NothingToDo);
  return ok_status();
}

Result<std::vector<StashListEntry>> stash_list(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_checked(repo.git, {"stash", "list", "--format=%gd%x09%H%x09%s"}, repo.dir, kQuery));
  std::vector<StashListEntry> entries;
  for (const std::string& line : split_lines(out.text())) {
    if (trim(line).empty()) continue;
    size_t tab = line.find('\t');
    StashListEntry entry;
    entry.message = tab == std::string::npos ? line : line.substr(tab + 1);
    // The commit id comes next, before the subject's own tab.
    size_t id_end = entry.message.find('\t');
    if (id_end != std::string::npos && is_commit_id(std::string_view(entry.message).substr(0, id_end))) {
      entry.id = entry.message.substr(0, id_end);
      entry.message.erase(0, id_end + 1);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Status stash_entry(const Repo& repo, StashAction action, uint64_t index,
                   const std::optional<std::string>& expected_id) {
  if (expected_id) DRAVELO_TRY(check_entry_is(repo, action, index, *expected_id));
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, {"stash", verb_of(action), entry_name(index)}, repo.dir));
  if (!out.ok()) return git_report_failure(out, true);
  return ok_status();
}

}  // namespace dravelo::git
