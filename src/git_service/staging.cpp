#include "git_service/staging.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "git_service/pinned_patch.hpp"
#include "git_service/status.hpp"
#include "git_service/worktree.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

namespace {

// The joined names of a message.
std::string name_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Unstaging something that has no staged change would answer success for a
// command that did nothing; it is refused instead.
Status require_staged_changes(const Repo& repo, const std::vector<std::string>& paths) {
  std::vector<std::string> args{"diff", "--cached", "--quiet", "--no-renames"};
  append_paths(args, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, std::move(args), repo.dir, kQuery));
  if (out.status == 1) return ok_status();
  if (out.status == 0) return err("No staged changes in " + name_list(paths));
  return git_failure(out, true);
}

// The paths among `paths` that the index knows (a folder counts when it
// holds a tracked file).
Result<std::vector<std::string>> tracked_of(const Repo& repo, const std::vector<std::string>& paths) {
  std::vector<std::string> args{"ls-files", "-z"};
  append_paths(args, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, std::move(args), repo.dir, kQuery));
  // Each listed file stands for itself and every folder above it.
  std::unordered_set<std::string> known;
  for (const auto& l : split(out.text(), '\0')) {
    if (l.empty()) continue;
    known.insert(l);
    for (size_t slash = l.find('/'); slash != std::string::npos; slash = l.find('/', slash + 1))
      known.insert(l.substr(0, slash));
  }
  std::vector<std::string> tracked;
  for (const auto& p : paths) {
    std::string name = p;
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (known.count(name)) tracked.push_back(p);
  }
  return tracked;
}

// Untracked entries that hold a repository of their own.
Result<std::vector<std::string>> nested_repositories_left(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_checked(repo.git, {"ls-files", "-z", "--others", "--exclude-standard", "--directory"}, repo.dir, kQuery));
  std::vector<std::string> nested;
  for (auto& entry : split(out.text(), '\0'))
    if (!entry.empty() && is_nested_repository(repo.dir, entry)) nested.push_back(std::move(entry));
  return nested;
}

}  // namespace

Status add_to_index(const Repo& repo, std::vector<std::string> args, bool trimmed, std::string_view index_file,
                    std::string_view environment_entry) {
  // The C locale, so that the warning below is recognised.
  GitRunOptions options{.c_locale = true, .read_only = false, .network = false};
  options.index_file = index_file;
  options.environment_entry = environment_entry;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, std::move(args), repo.dir, options));
  if (!out.ok()) return git_failure(out, trimmed);
  std::vector<std::string> embedded = embedded_repositories_added(out);
  if (embedded.empty()) return ok_status();
  // Committed like that, the folder would be a link without its files and
  // clones would lack them: it goes back out of the index, untracked again.
  std::vector<std::string> undo{"rm", "--cached", "-f", "-q"};
  append_paths(undo, embedded);
  GitRunOptions undo_options{.index_file = index_file};
  undo_options.environment_entry = environment_entry;
  DRAVELO_TRY(run_checked(repo.git, std::move(undo), repo.dir, undo_options));
  return nested_repository_error(embedded.front(), "Not staged");
}

size_t count_conflict_blocks(std::string_view text, size_t marker_size) {
  // The marker a line opens with: its character, when the line starts with
  // exactly `marker_size` of it and then what Git puts after one (a blank
  // before the side's label for "<" and ">"; for "=" and "|" the line may
  // end there).
  auto marker_of = [&](std::string_view line) -> char {
    if (line.size() < marker_size) return 0;
    char c = line[0];
    if (c != '<' && c != '=' && c != '>' && c != '|') return 0;
    for (size_t i = 1; i < marker_size; ++i)
      if (line[i] != c) return 0;
    if (line.size() == marker_size) return c == '<' || c == '>' ? 0 : c;
    char next = line[marker_size];
    if (c == '<' || c == '>') return next == ' ' ? c : 0;
    return std::isspace(static_cast<unsigned char>(next)) ? c : 0;
  };
  enum class In { Text, Ours, Base, Theirs } in = In::Text;
  size_t blocks = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    switch (marker_of(line)) {
      case '<': in = In::Ours; break;
      case '|':
        if (in == In::Ours) in = In::Base;
        break;
      case '=':
        if (in == In::Ours || in == In::Base) in = In::Theirs;
        break;
      case '>':
        if (in == In::Theirs) ++blocks;
        in = In::Text;
        break;
      default: break;
    }
  }
  return blocks;
}

Result<size_t> conflict_blocks(const Repo& repo, const std::string& file) {
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput attr,
      run_checked(repo.git, {"check-attr", "-z", "conflict-marker-size", "--", file}, repo.dir, kQuery));
  // "<path> NUL conflict-marker-size NUL <value> NUL"
  std::vector<std::string> fields = split(attr.out, '\0');
  size_t marker_size = 7;
  if (fields.size() >= 3) {
    const std::string& value = fields[2];
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        value.size() < 4 && std::stoul(value) > 0)
      marker_size = std::stoul(value);
  }
  auto bytes = read_file(repo.dir / text_to_bytes(file));
  if (!bytes.ok()) return size_t(0);
  return count_conflict_blocks(*bytes, marker_size);
}

Result<bool> untracked_files_listed(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput mode,
                           run_git(repo.git, {"config", "--get", "status.showUntrackedFiles"}, repo.dir, kQuery));
  // Git's own words for listing them: unset, "normal", "all" (newer Git
  // also takes a true boolean). "no" hides them all.
  std::string value = mode.ok() ? mode.trimmed_text() : "normal";
  for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return value == "normal" || value == "all" || value == "true" || value == "yes" || value == "on" || value == "1";
}

Result<std::vector<std::string>> add_all_args(const Repo& repo) {
  // With untracked files hidden, only the tracked files the view shows are
  // staged.
  DRAVELO_ASSIGN_OR_RETURN(bool listed, untracked_files_listed(repo));
  return std::vector<std::string>{"add", listed ? "-A" : "-u"};
}

Status stage_paths(const Repo& repo, const std::vector<std::string>& paths, std::string_view index_file,
                   std::string_view environment_entry) {
  if (paths.empty()) return ok_status();
  // update-index takes paths, not patterns, and looks each up in the index
  // once: "add" with as many pathspecs matches every file against every one.
  std::string input = nul_separated_paths(paths);
  GitRunOptions options{.c_locale = true, .read_only = false, .network = false};
  options.index_file = index_file;
  options.environment_entry = environment_entry;
  options.input = input;
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out, run_git(repo.git, {"update-index", "--add", "--remove", "-z", "--stdin"}, repo.dir, options));
  if (!out.ok()) return git_failure(out, true);
  return ok_status();
}

Status stage_reach(const Repo& repo, const ShownReach& reach, std::string_view index_file,
                   std::string_view environment_entry) {
  DRAVELO_TRY(stage_paths(repo, reach.paths, index_file, environment_entry));
  // Staged, it would be a link without its files, and clones would lack them.
  if (!reach.nested.empty()) return nested_repository_error(reach.nested.front(), "Not staged");
  return ok_status();
}

namespace {

// The refusal of an action that would reach only files changed since.
Error all_changed_since(std::string_view refused, const std::vector<std::string>& changed) {
  return err(std::string(refused) + ": " + first_names(changed) + (changed.size() == 1 ? " has" : " have") +
             " changed since the list was shown. Look at the changes again.");
}

}  // namespace

Status restore_reach(const Repo& repo, const ShownReach& reach) {
  // As "restore" refuses them, before it changes anything.
  if (!reach.conflicted.empty())
    return err("Nothing was discarded: " + first_names(reach.conflicted) +
               (reach.conflicted.size() == 1 ? " has" : " have") +
               " unresolved conflicts. Resolve them, or abort the merge, first.");
  if (reach.paths.empty()) {
    if (!reach.changed.empty()) return all_changed_since("Nothing was discarded", reach.changed);
    return ok_status();
  }
  // checkout-index, like update-index, takes paths and not patterns; "-u"
  // records the files' new stat data, as "restore" does.
  std::string input = nul_separated_paths(reach.paths);
  GitRunOptions options{.c_locale = true, .read_only = false, .network = false};
  options.input = input;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(repo.git, {"checkout-index", "-f", "-u", "-z", "--stdin"}, repo.dir, options));
  if (!out.ok()) return git_failure(out, true);
  return ok_status();
}

Result<std::vector<std::string>> worktree_side_paths(const Repo& repo, const std::vector<std::string>& files) {
  DRAVELO_ASSIGN_OR_RETURN(std::vector<StatusEntryPaths> sides, status_entry_sides(repo.git, repo.dir, files));
  std::vector<std::string> old_names;
  for (const auto& side : sides)
    if (side.renamed_from) old_names.push_back(*side.renamed_from);
  std::unordered_set<std::string> known;
  if (!old_names.empty()) {
    DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> tracked, tracked_of(repo, old_names));
    known.insert(tracked.begin(), tracked.end());
  }
  std::vector<std::string> paths;
  paths.reserve(sides.size());
  for (auto& side : sides) {
    if (side.renamed_from && known.count(*side.renamed_from)) paths.push_back(std::move(*side.renamed_from));
    paths.push_back(std::move(side.path));
  }
  return paths;
}

Status stage_files(const Repo& repo, const std::optional<std::vector<std::string>>& files) {
  std::vector<std::string> args;
  if (!files || files->empty()) {
    DRAVELO_ASSIGN_OR_RETURN(args, add_all_args(repo));
  } else {
    args = {"add"};
    DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, worktree_side_paths(repo, *files));
    append_paths(args, paths);
  }
  return add_to_index(repo, std::move(args), true);
}

Status unstage_files(const Repo& repo, const std::vector<std::string>& files) {
  if (files.empty()) return ok_status();
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, status_entry_paths(repo.git, repo.dir, files));
  DRAVELO_TRY(require_staged_changes(repo, paths));
  // "reset" also unstages on a branch without commits, where the index is
  // compared with nothing.
  std::vector<std::string> args{"reset", "HEAD"};
  append_paths(args, paths);
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  return ok_status();
}

Status restore_files(const Repo& repo, const std::vector<std::string>& files, bool staged) {
  if (files.empty()) return ok_status();
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths,
                           staged ? status_entry_paths(repo.git, repo.dir, files) : worktree_side_paths(repo, files));
  if (staged) {
    DRAVELO_TRY(require_staged_changes(repo, paths));
    std::vector<std::string> args{"restore", "--staged"};
    append_paths(args, paths);
    DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, std::move(args), repo.dir));
    if (out.ok()) return ok_status();
    // "restore --staged" needs a HEAD to restore from; before the first
    // commit, unstaging empties those index entries, as "reset" does.
    DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
    if (!unborn) return git_failure(out, true);
    std::vector<std::string> reset{"reset", "-q"};
    append_paths(reset, paths);
    DRAVELO_TRY(run_checked(repo.git, std::move(reset), repo.dir));
    return ok_status();
  }
  // The working-tree version comes from the index: a path the index does not
  // know (a new file that was just unstaged, the new side of a rename) has
  // nothing to return to and is left as it is. The known ones are restored;
  // the unknown ones are then reported in Git's own words, so the caller can
  // tell "now untracked" from a failure whatever the user's language.
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> tracked, tracked_of(repo, paths));
  if (!tracked.empty()) {
    std::vector<std::string> args{"restore"};
    append_paths(args, tracked);
    DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  }
  for (const auto& p : paths) {
    if (std::find(tracked.begin(), tracked.end(), p) == tracked.end())
      return err("error: pathspec '" + p + "' did not match any file(s) known to git", ErrorKind::NotFound);
  }
  return ok_status();
}

Status restore_all(const Repo& repo, bool staged) {
  std::vector<std::string> args{"restore"};
  if (staged) args.emplace_back("--staged");
  args.emplace_back(".");
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, std::move(args), repo.dir));
  if (out.ok()) return ok_status();
  if (staged) {
    // Before the first commit there is no HEAD to restore from: the whole
    // index is emptied instead.
    DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
    if (unborn) {
      DRAVELO_TRY(run_checked(repo.git, {"reset", "-q"}, repo.dir));
      return ok_status();
    }
  }
  return git_failure(out, true);
}

// Names the repositories `outcome` kept, said of each in its summary.
void say_kept_repositories(const Repo& repo, CleanOutcome& outcome);

Result<CleanOutcome> clean_files(const Repo& repo, const std::optional<std::vector<std::string>>& files) {
  // Git's clean passes over a repository nested in the working tree (a linked
  // working tree, a clone) without a word; it is never deleted here either,
  // and the answer says what was kept.
  std::vector<std::string> args{"clean", "-fd"};
  CleanOutcome outcome;
  if (files && !files->empty()) {
    std::vector<std::string> plain;
    for (const auto& f : *files) (is_nested_repository(repo.dir, f) ? outcome.kept : plain).push_back(f);
    // Only repositories were named: nothing was done, which is no success.
    if (plain.empty()) return nested_repository_error(outcome.kept.front(), "Not deleted");
    append_paths(args, plain);
    DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  } else {
    DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
    DRAVELO_ASSIGN_OR_RETURN(outcome.kept, nested_repositories_left(repo));
  }
  say_kept_repositories(repo, outcome);
  return outcome;
}

void say_kept_repositories(const Repo& repo, CleanOutcome& outcome) {
  for (auto& name : outcome.kept)
    while (!name.empty() && name.back() == '/') name.pop_back();
  if (outcome.kept.empty()) return;
  // Said of each: a working tree of this same repository, or a repository
  // of its own.
  std::optional<fs::path> own = git_dir_of(repo.dir);
  std::string common = own ? common_git_dir(*own).string() : std::string();
  std::string worktrees, others;
  for (const auto& name : outcome.kept) {
    std::optional<fs::path> dir = git_dir_of(repo.dir / text_to_bytes(name));
    bool linked = dir && !common.empty() && common_git_dir(*dir).string() == common;
    std::string& list = linked ? worktrees : others;
    list += (list.empty() ? "'" : ", '") + name + "'";
  }
  std::string text = "Untracked files removed. Kept ";
  if (!worktrees.empty()) text += worktrees + " (a working tree of this repository)";
  if (!worktrees.empty() && !others.empty()) text += " and ";
  if (!others.empty()) text += others + " (a separate Git repository)";
  text += ": Git never deletes a repository as untracked files. Delete it yourself if it is no longer needed";
  text += worktrees.empty() ? "." : " (a working tree with \"git worktree remove\").";
  outcome.summary = std::move(text);
}

namespace {

// Whether every folder of `dir` (relative, "" for the top) from the top down
// is a real folder, not a link to one: a name Git listed inside the working
// tree is deleted there and nowhere else. Asked once per folder.
bool real_folder(const fs::path& top, const std::string& dir, std::unordered_map<std::string, bool>& known) {
  if (dir.empty()) return true;
  if (auto it = known.find(dir); it != known.end()) return it->second;
  size_t slash = dir.rfind('/');
  bool real = real_folder(top, slash == std::string::npos ? std::string() : dir.substr(0, slash), known);
  if (real) {
    struct stat st;
    real = ::lstat((top / text_to_bytes(dir)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  known.emplace(dir, real);
  return real;
}

std::string parent_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace

Result<CleanOutcome> clean_reach(const Repo& repo, const ShownReach& reach) {
  CleanOutcome outcome;
  outcome.kept = reach.nested;
  if (reach.paths.empty() && outcome.kept.empty() && !reach.changed.empty())
    return all_changed_since("Nothing was deleted", reach.changed);
  // Git lists untracked files one by one; deleting them here takes as long
  // as the list, where "clean" with as many patterns walks the tree for each
  // batch of them.
  std::unordered_map<std::string, bool> folders;
  std::vector<std::string> emptied;
  for (const auto& path : reach.paths) {
    std::string dir = parent_of(path);
    if (!real_folder(repo.dir, dir, folders)) continue;
    fs::path file = repo.dir / text_to_bytes(path);
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
      return err("Could not delete " + path + ": " + os_error_text(errno));
    if (!dir.empty()) emptied.push_back(std::move(dir));
  }
  // The folders that held them go when nothing is left in them (an ignored
  // file or one written since keeps its folder), the deepest first.
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < emptied.size(); ++i) {
    if (!seen.insert(emptied[i]).second) continue;
    std::string up = parent_of(emptied[i]);
    if (!up.empty()) emptied.push_back(up);
  }
  std::vector<std::string> dirs(seen.begin(), seen.end());
  std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& dir : dirs) {
    if (!real_folder(repo.dir, dir, folders)) continue;
    // Only what Git lists as untracked holds nothing tracked; a folder
    // still holding anything fails to go, and stays.
    (void)::rmdir((repo.dir / text_to_bytes(dir)).c_str());
  }
  say_kept_repositories(repo, outcome);
  return outcome;
}

namespace {

// Runs `git apply` with `args` and the patch's bytes on its standard input,
// and gives its outputs and exit code. The patch goes to Git while its
// outputs are read, so neither side can stall on a full pipe; a Git that
// stops reading early is reported.
Result<GitOutput> run_apply(const Repo& repo, std::vector<std::string> args, std::string patch_bytes,
                            const fs::path& index_file = {}) {
  DRAVELO_ASSIGN_OR_RETURN(std::filesystem::path program, resolve_git_path(repo.git));
  platform::ProcessSpec spec = git_process_spec(program, std::move(args), repo.dir);
  if (!index_file.empty()) spec.env_set["GIT_INDEX_FILE"] = index_file.string();
  // The hunk goes in as it stands: a whitespace setting of the user's must
  // neither rewrite its lines ("fix") nor refuse them ("error"), nor let
  // them match lines that differ from them in white space.
  add_git_config(spec, "apply.whitespace", "nowarn");
  add_git_config(spec, "apply.ignoreWhitespace", "no");
  spec.stdin_data = std::move(patch_bytes);
  auto run = platform::run_process(spec);
  if (!run.ok()) return err("Failed to run git apply: " + run.error());
  if (run->stdin_broken) return err("Failed to write patch: " + os_error_text(run->stdin_errno));
  GitOutput out;
  out.out = std::move(run->out);
  out.err = std::move(run->err);
  out.status = run->exit_code;
  return out;
}

// What a patch handed in says of one file: its header, up to its first hunk.
struct PatchSection {
  std::string path;           // from its "+++ b/" line, else its "--- a/" line
  bool sides_named = false;   // it has "---" and "+++" lines
  bool hunks = false;         // it has at least one "@@" hunk
  bool creates_link = false;  // "new file mode 160000": a link to another repository's commit
};

std::vector<PatchSection> patch_sections(std::string_view patch) {
  std::vector<PatchSection> sections;
  size_t pos = 0;
  while (pos < patch.size()) {
    size_t end = patch.find('\n', pos);
    std::string_view line = patch.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? patch.size() : end + 1;
    // Hunk lines start with " ", "+", "-" or "\\", so a file header can
    // only be what it looks like.
    if (starts_with(line, "diff --git ")) {
      sections.emplace_back();
      continue;
    }
    if (sections.empty() || sections.back().hunks) continue;
    PatchSection& section = sections.back();
    if (starts_with(line, "@@")) {
      section.hunks = true;
    } else if (line == "new file mode 160000") {
      section.creates_link = true;
    } else if (starts_with(line, "+++ ")) {
      section.sides_named = true;
      if (starts_with(line, "+++ b/")) section.path = std::string(line.substr(6));
    } else if (starts_with(line, "--- ")) {
      section.sides_named = true;
      if (starts_with(line, "--- a/") && section.path.empty()) section.path = std::string(line.substr(6));
    }
  }
  return sections;
}

// A patch is refused before Git sees it when it would store a link to a
// nested repository's commit instead of its files, or when a file's part of
// it was cut from a larger patch: Git writes "---" and "+++" lines only above
// hunks, and applies such a part without them as an empty file.
Status check_patch(std::string_view patch, PatchMode mode) {
  for (const PatchSection& section : patch_sections(patch)) {
    if (mode == PatchMode::Stage && section.creates_link) return nested_repository_error(section.path, "Not staged");
    if (section.sides_named && !section.hunks)
      return err("This patch is not whole: the part for '" + section.path +
                 "' has no change in it (it was cut from a larger patch). Nothing was changed; stage or discard "
                 "the file as a whole instead.");
  }
  return ok_status();
}

// Whether `patch` applies to HEAD's files (none before the first commit):
// the old side of a hunk of the staged diff is HEAD's. Checked on an index
// of HEAD's own in a scratch folder; the repository's index is not touched.
Result<bool> applies_to_head(const Repo& repo, const std::string& patch) {
  DRAVELO_ASSIGN_OR_RETURN(ScratchFolder scratch, ScratchFolder::make());
  fs::path index = scratch.path() / "index";
  DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
  // Without a commit the index stays a file that does not exist: empty.
  if (!unborn) {
    GitRunOptions read = kQuery;
    std::string index_text = index.string();
    read.index_file = index_text;
    DRAVELO_TRY(run_checked(repo.git, {"read-tree", "HEAD"}, repo.dir, read));
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput check, run_apply(repo, {"apply", "--cached", "--check", "--"}, patch, index));
  return check.status == 0;
}

// The file each part of a patch changes, as `git apply` reads the patch
// without applying it: verbatim, none for a part that renames or copies. A
// patch Git cannot read fails with Git's own words.
Result<std::vector<std::optional<std::string>>> patch_files(const Repo& repo, const std::string& patch) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput read, run_apply(repo, {"apply", "--numstat", "-z", "--"}, patch));
  if (!read.ok()) return git_failure(read, true);
  // "added\tdeleted\tpath\0", or "added\tdeleted\t\0from\0to\0".
  std::vector<std::string> fields = split(read.out, '\0');
  std::vector<std::optional<std::string>> files;
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t tab = fields[i].find('\t');
    if (tab == std::string::npos) continue;
    tab = fields[i].find('\t', tab + 1);
    if (tab == std::string::npos) continue;
    std::string path = fields[i].substr(tab + 1);
    if (path.empty()) {
      files.emplace_back();
      i += 2;
    } else {
      files.emplace_back(std::move(path));
    }
  }
  return files;
}

// A patch made to apply only where its hunks were drawn (see
// pinned_patch.hpp), twice: against the version of each file its old sides
// stand in, to be applied forwards, and against the one its new sides stand
// in, to be applied in reverse. For a hunk of the unstaged diff these are
// the index and the working tree; of the staged diff (`staged`), HEAD and
// the index. Both are read from Git's diff of the file with the whole file
// as context, in Git's form (its clean filters and line ends applied). None
// when the file no longer has the change the hunks were cut from.
struct PinnedPatch {
  std::string forwards;
  std::string reverse;
};

Result<std::optional<PinnedPatch>> pin_patch(const Repo& repo, const std::string& patch, bool staged) {
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::optional<std::string>> files, patch_files(repo, patch));
  std::vector<PatchPart> parts = patch_parts(patch);
  if (files.size() != parts.size())
    return err(
        "This patch could not be matched to the files it changes, so where its hunks apply cannot be "
        "checked. Nothing was changed.");
  PinnedPatch pinned;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].in_place || !files[i]) {
      pinned.forwards += parts[i].text;
      pinned.reverse += parts[i].text;
      continue;
    }
    std::vector<std::string> args{"diff"};
    if (staged) args.push_back("--cached");
    for (const char* a : {kNoExternalDiff, kNoTextconv, "--no-renames", "--text", kWholeFileContext}) args.push_back(a);
    append_paths(args, {bytes_to_text(*files[i])});
    GitRunOptions read = kPlainQuery;
    read.large_output = true;
    DRAVELO_ASSIGN_OR_RETURN(GitOutput diff, run_checked(repo.git, std::move(args), repo.dir, read));
    std::optional<FileSides> sides = full_context_sides(diff.out);
    if (!sides) return std::optional<PinnedPatch>();
    std::optional<std::string> forwards = pinned_part(parts[i].text, sides->old_lines, false);
    std::optional<std::string> reverse = pinned_part(parts[i].text, sides->new_lines, true);
    if (!forwards || !reverse) return std::optional<PinnedPatch>();
    pinned.forwards += *forwards;
    pinned.reverse += *reverse;
  }
  return std::optional<PinnedPatch>(std::move(pinned));
}

}  // namespace

Status apply_patch(const Repo& repo, std::string patch_text, PatchMode mode) {
  DRAVELO_TRY(check_patch(patch_text, mode));
  std::vector<std::string> args;
  switch (mode) {
    case PatchMode::Stage: args = {"apply", "--cached", "--"}; break;
    case PatchMode::Unstage: args = {"apply", "--cached", "--reverse", "--"}; break;
    case PatchMode::Discard: args = {"apply", "--reverse", "--"}; break;
  }
  const char* stale = mode == PatchMode::Discard ? kStaleHunk
                      : mode == PatchMode::Stage ? kStaleHunkNotStaged
                                                 : kStaleHunkNotUnstaged;
  // Every check below is of the hunks at the lines they carry, never of
  // lines that read the same elsewhere in the file.
  DRAVELO_ASSIGN_OR_RETURN(std::optional<PinnedPatch> pinned,
                           pin_patch(repo, text_to_bytes(std::move(patch_text)), mode == PatchMode::Unstage));
  if (!pinned) return err(stale);
  if (mode != PatchMode::Unstage) {
    // A hunk of the unstaged diff goes from the index to the working tree.
    // Taken back out of the working tree alone, a hunk shown before a commit
    // (or any other change of the index) would still apply there and write
    // the old lines back over committed work. Its old side must still be
    // what the index holds, or nothing is discarded or staged.
    DRAVELO_ASSIGN_OR_RETURN(GitOutput check,
                             run_apply(repo, {"apply", "--cached", "--check", "--"}, pinned->forwards));
    if (check.status != 0) return err(stale);
    // Its new side must still be in the file: an edit made there since the
    // diff was read (one undone in an editor, say) is the same stale diff.
    // Staged, it would put lines into the index that are in neither HEAD
    // nor the file.
    DRAVELO_ASSIGN_OR_RETURN(GitOutput fits, run_apply(repo, {"apply", "--reverse", "--check", "--"}, pinned->reverse));
    if (fits.status != 0) return err(stale);
  } else {
    // A hunk of the staged diff: its new side must still be what the index
    // holds (a terminal may have staged or unstaged since), and its old side
    // HEAD's. After a commit made since, the index would otherwise get the
    // old lines back: a staged change taking back the commit.
    DRAVELO_ASSIGN_OR_RETURN(GitOutput check,
                             run_apply(repo, {"apply", "--cached", "--reverse", "--check", "--"}, pinned->reverse));
    if (check.status != 0) return err(stale);
    DRAVELO_ASSIGN_OR_RETURN(bool from_head, applies_to_head(repo, pinned->forwards));
    if (!from_head) return err(stale);
  }
  std::string patch = mode == PatchMode::Stage ? std::move(pinned->forwards) : std::move(pinned->reverse);
  std::string kept = mode == PatchMode::Discard ? patch : std::string();
  DRAVELO_ASSIGN_OR_RETURN(GitOutput applied, run_apply(repo, std::move(args), std::move(patch)));
  if (applied.status == 0) return ok_status();
  if (mode == PatchMode::Discard) {
    // The file may have changed again between the check and the write.
    DRAVELO_ASSIGN_OR_RETURN(GitOutput fits, run_apply(repo, {"apply", "--reverse", "--check", "--"}, kept));
    if (fits.status != 0) return err(kStaleHunk);
  }
  return git_failure(applied, true);
}

Status discard_staged(const Repo& repo, const std::vector<std::string>& files) {
  if (files.empty()) return ok_status();
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, status_entry_paths(repo.git, repo.dir, files));
  DRAVELO_TRY(require_staged_changes(repo, paths));
  // A file the index adds has no older version to go back to: it is only
  // unstaged, and its content stays as an untracked file.
  std::vector<std::string> list{"diff", "--cached", "--name-only", "-z", "--diff-filter=A"};
  append_paths(list, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput added, run_checked(repo.git, std::move(list), repo.dir, kPlainQuery));
  std::vector<std::string> added_paths;
  // Carried like the paths it is compared with.
  for (auto& name : split(added.text(), '\0'))
    if (!name.empty()) added_paths.push_back(std::move(name));
  std::vector<std::string> changed;
  for (const auto& p : paths)
    if (std::find(added_paths.begin(), added_paths.end(), p) == added_paths.end()) changed.push_back(p);

  std::string patch;
  if (!changed.empty()) {
    std::vector<std::string> diff{"diff", "--cached", "--binary", kNoExternalDiff, kNoTextconv};
    append_paths(diff, changed);
    GitRunOptions read = kPlainQuery;
    read.large_output = true;
    DRAVELO_ASSIGN_OR_RETURN(GitOutput staged, run_checked(repo.git, std::move(diff), repo.dir, read));
    patch = std::move(staged.out);
  }
  if (!patch.empty()) {
    // The staged change, reversed, must fit the file as it is with its
    // unstaged edits; where those touch the same lines it cannot be taken
    // out alone, and nothing is changed.
    DRAVELO_ASSIGN_OR_RETURN(GitOutput fits, run_apply(repo, {"apply", "--reverse", "--check", "--"}, patch));
    if (fits.status != 0)
      return err("Not discarded: the unstaged edits of " + name_list(changed) +
                 " overlap its staged change, so that change cannot be taken out alone. Nothing was changed; "
                 "unstage the file to keep both, or discard its unstaged edits first.");
    DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_apply(repo, {"apply", "--reverse", "--"}, patch));
    if (out.status != 0) return git_failure(out, true);
  }
  // The index entries go back to HEAD's ("reset" also works before the
  // first commit, where they are simply removed).
  std::vector<std::string> reset{"reset", "-q"};
  append_paths(reset, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput unstaged, run_git(repo.git, std::move(reset), repo.dir));
  if (unstaged.ok()) return ok_status();
  // The file keeps its staged change rather than losing it from both places.
  if (!patch.empty()) (void)run_apply(repo, {"apply", "--"}, patch);
  return git_failure(unstaged, true);
}

}  // namespace dravelo::git
