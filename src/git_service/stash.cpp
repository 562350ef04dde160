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

// The files named under a line of Git's error output that starts with
// `header`: the tab-indented lines that follow it.
std::vector<std::string> files_listed_under(const std::string& errors, std::string_view header) {
  std::vector<std::string> files;
  bool inside = false;
  for (const std::string& line : split_lines(errors)) {
    if (!inside) {
      inside = line.find(header) != std::string::npos;
      continue;
    }
    if (line.empty() || line[0] != '\t') break;
    files.push_back(trim(line));
  }
  return files;
}

std::string joined_names(const std::vector<std::string>& files) {
  std::string out;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += i + 1 == files.size() ? " and " : ", ";
    out += files[i];
  }
  return out;
}

// The first few names, then how many more: a stash over a build's output
// can stand in the way of hundreds of files.
std::string named_files(const std::vector<std::string>& files) {
  constexpr size_t kNamed = 5;
  if (files.size() <= kNamed) return joined_names(files);
  std::string out;
  for (size_t i = 0; i < kNamed; ++i) out += (i > 0 ? ", " : "") + files[i];
  return out + " and " + std::to_string(files.size() - kNamed) + " more";
}

// The reason a stash could not be applied before Git changed anything, said
// first and plainly: Git's own answer puts a page of `git status` before it.
// That nothing changed comes first, then the files, the first few by name.
// Nothing when the failure is of another kind.
std::optional<std::string> refused_stash_text(const GitOutput& out, StashAction action) {
  std::string errors = out.raw_error_text();
  std::string again = std::string(verb_of(action)) + " it again";
  const bool pop = action == StashAction::Pop;
  std::vector<std::string> changed =
      files_listed_under(errors, "Your local changes to the following files would be overwritten");
  if (!changed.empty())
    return std::string(pop ? "Nothing was changed and the stash entry is kept" : "Nothing was changed") +
           ": your local changes to " + named_files(changed) + " would be overwritten by the stash. Commit or " +
           "discard those changes first, then " + again + ".";
  // Untracked files of the stash are put back first, and one that is there
  // already stops it: "<file> already exists, no checkout".
  std::vector<std::string> untracked;
  if (errors.find("could not restore untracked files from stash") != std::string::npos) {
    constexpr std::string_view kExists = " already exists, no checkout";
    for (const std::string& line : split_lines(errors))
      if (line.size() > kExists.size() && line.compare(line.size() - kExists.size(), kExists.size(), kExists) == 0)
        untracked.push_back(line.substr(0, line.size() - kExists.size()));
  }
  if (!untracked.empty()) {
    bool one = untracked.size() == 1;
    return std::string(pop ? "The stash entry is kept: the untracked " : "The untracked ") +
           (one ? "file " : "files ") + named_files(untracked) + (one ? " is" : " are") +
           " in the way of the stash, which holds " + (one ? "a file" : "files") + " of that name. Move or delete " +
           (one ? "it" : "them") + " first, then " + again + ".";
  }
  return std::nullopt;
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
  // In the C locale, so that a refusal is recognised and said plainly.
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, {"stash", verb_of(action), entry_name(index)}, repo.dir,
                                                  GitRunOptions{.c_locale = true}));
  if (!out.ok()) {
    if (action != StashAction::Drop)
      if (std::optional<std::string> text = refused_stash_text(out, action)) return err(*text);
    return git_report_failure(out, true);
  }
  return ok_status();
}

}  // namespace dravelo::git
