#include "git_service/status.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "git_service/failure.hpp"
#include "git_service/git_runner.hpp"
#include "git_service/pathspec.hpp"
#include "git_service/shown_rows.hpp"
#include "git_service/words.hpp"
#include "git_service/worktree.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

constexpr std::string_view kArrow = " -> ";

// The branch of a "## " header, given its text after "## ".
std::string branch_of_header(std::string_view rest) {
  if (rest.empty() || starts_with(rest, "HEAD (no branch)")) return "";
  // A repository without commits: "No commits yet on <branch>" (older Git:
  // "Initial commit on <branch>").
  for (std::string_view unborn : {"No commits yet on ", "Initial commit on "}) {
    if (starts_with(rest, unborn)) {
      rest.remove_prefix(unborn.size());
      break;
    }
  }
  size_t dots = rest.find("...");
  if (dots != std::string_view::npos) rest = rest.substr(0, dots);
  // Git puts an ASCII space before what follows the name (" [ahead 1]"); any
  // other white space is the name's own.
  return std::string(rest.substr(0, rest.find(' ')));
}

bool is_rename_or_copy(char x, char y) { return x == 'R' || x == 'C' || y == 'R' || y == 'C'; }

// The query run by git_status. NUL-separated records carry every name as it
// is, unquoted; a rename's two names are two records, never one text to
// split.
std::vector<std::string> status_args() { return {"status", "-b", "--porcelain", "-z"}; }

}  // namespace

GitStatusSummary parse_status_porcelain(std::string_view output) {
  GitStatusSummary summary;
  std::vector<std::string> records = split(bytes_to_text(output), '\0');
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& record = records[i];
    if (record.empty()) continue;
    if (starts_with(record, "## ")) {
      summary.branch = branch_of_header(std::string_view(record).substr(3));
      continue;
    }
    char x = record[0];
    char y = record.size() > 1 ? record[1] : ' ';
    std::string path = record.size() > 3 ? record.substr(3) : std::string();
    // A rename or copy: its record names the new path, the next one the old.
    if (is_rename_or_copy(x, y) && i + 1 < records.size()) path = records[++i] + std::string(kArrow) + path;
    if (x == '?' && y == '?') {
      summary.untracked.push_back(std::move(path));
      continue;
    }
    if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) summary.conflicted.push_back(path);
    if (x != ' ' && x != '?') summary.staged.push_back(path);
    if (y != ' ' && y != '?') summary.unstaged.push_back(path);
  }
  return summary;
}

namespace {

// The message file Git wrote for the commit that ends a merge, cherry-pick
// or revert (MERGE_MSG, in the working tree's own Git folder), with comment
// lines and surplus blank lines dropped as `git commit` drops them from what
// it offers. Nothing when there is none or it cannot be read.
std::optional<std::string> prepared_message(GitContext& git, const std::filesystem::path& repo) {
  constexpr GitRunOptions kRead{.c_locale = true, .read_only = true, .network = false};
  auto where = run_git(git, {"rev-parse", "--git-path", "MERGE_MSG"}, repo, kRead);
  if (!where.ok() || !where->ok()) return std::nullopt;
  std::filesystem::path file = text_to_bytes(where->trimmed_text());
  if (file.is_relative()) file = repo / file;
  auto bytes = read_file(file, size_t(1) << 20);
  if (!bytes.ok()) return std::nullopt;
  auto program = resolve_git_path(git);
  if (!program.ok()) return std::nullopt;
  platform::ProcessSpec spec = git_process_spec(*program, {"stripspace", "--strip-comments"}, repo);
  spec.stdin_data = std::move(*bytes);
  auto stripped = platform::run_process(spec);
  if (!stripped.ok() || stripped->exit_code != 0) return std::nullopt;
  std::string message = trim(bytes_to_text(stripped->out));
  if (message.empty()) return std::nullopt;
  return message;
}

}  // namespace

Result<GitStatusSummary> git_status(GitContext& git, const std::filesystem::path& repo) {
  DRAVELO_TRY(git::check_worktree_root(git, repo));
  std::string listed_at = git::listed_at_text(git::listed_now());
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_git(git, status_args(), repo, GitRunOptions{.c_locale = true, .read_only = true, .network = false}));
  // A repository Git will not read (not trusted, damaged) is reported in
  // Git's words, never shown as a clean one.
  if (!out.ok()) return git_failure(out, true);
  GitStatusSummary summary = parse_status_porcelain(out.out);
  summary.listed_at = std::move(listed_at);
  for (const std::string& line : split_lines(out.error_text()))
    if (!trim(line).empty()) summary.warnings.push_back(line);
  if (auto op = git::operation_in_progress(repo)) {
    summary.operation = git::operation_name(*op);
    if (*op == git::Operation::Merge || *op == git::Operation::CherryPick || *op == git::Operation::Revert)
      summary.prepared_message = prepared_message(git, repo);
  }
  return summary;
}

namespace {

bool exists_in(const std::filesystem::path& repo, const std::string& path) {
  struct stat st;
  return ::lstat((repo / text_to_bytes(path)).c_str(), &st) == 0;
}

// The ways an entry can be cut at one of its arrows: (old, new) pairs.
std::vector<std::pair<std::string, std::string>> arrow_splits(const std::string& entry) {
  std::vector<std::pair<std::string, std::string>> splits;
  for (size_t at = entry.find(kArrow); at != std::string::npos; at = entry.find(kArrow, at + 1)) {
    std::string from = entry.substr(0, at);
    std::string to = entry.substr(at + kArrow.size());
    if (!from.empty() && !to.empty()) splits.emplace_back(std::move(from), std::move(to));
  }
  return splits;
}

// What the status says of entries holding " -> ": the rename or copy each
// stands for, or that it is a path of its own. Asked only about the names
// the entries could stand for.
struct ArrowEntries {
  std::map<std::string, std::pair<std::string, std::string>> renames;
  std::vector<std::string> plain;
};

Result<ArrowEntries> look_up_arrow_entries(GitContext& git, const std::filesystem::path& repo,
                                           const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry);
    for (auto& [from, to] : arrow_splits(entry)) {
      names.push_back(std::move(from));
      names.push_back(std::move(to));
    }
  }
  std::vector<std::string> args{"status", "--porcelain", "-z", "--untracked-files=no"};
  append_paths(args, names);
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_checked(git, std::move(args), repo, GitRunOptions{.c_locale = true, .read_only = true, .network = false}));
  ArrowEntries found;
  std::vector<std::string> records = split(out.text(), '\0');
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& r = records[i];
    if (r.size() < 4) continue;
    std::string path = r.substr(3);
    if (is_rename_or_copy(r[0], r[1]) && i + 1 < records.size()) {
      const std::string& from = records[++i];
      found.renames[from + std::string(kArrow) + path] = {from, path};
    } else {
      found.plain.push_back(std::move(path));
    }
  }
  return found;
}

}  // namespace

Result<std::vector<StatusEntryPaths>> status_entry_sides(GitContext& git, const std::filesystem::path& repo,
                                                         const std::vector<std::string>& entries) {
  // Only an entry with an arrow that names no file needs a closer look.
  std::vector<std::string> unclear;
  std::unordered_set<std::string_view> unclear_set;
  for (const auto& entry : entries)
    if (entry.find(kArrow) != std::string::npos && !exists_in(repo, entry)) {
      unclear.push_back(entry);
      unclear_set.insert(entry);
    }
  ArrowEntries known;
  if (!unclear.empty()) {
    DRAVELO_ASSIGN_OR_RETURN(known, look_up_arrow_entries(git, repo, unclear));
  }
  std::vector<StatusEntryPaths> sides;
  for (const auto& entry : entries) {
    if (!unclear_set.count(entry)) {
      sides.push_back({entry, std::nullopt});
      continue;
    }
    if (auto rename = known.renames.find(entry); rename != known.renames.end()) {
      sides.push_back({rename->second.second, rename->second.first});
      continue;
    }
    if (std::find(known.plain.begin(), known.plain.end(), entry) != known.plain.end()) {
      sides.push_back({entry, std::nullopt});
      continue;
    }
    // A rename the status no longer shows (unstaged a moment ago): the cut
    // whose new name is a file, else the first one.
    auto splits = arrow_splits(entry);
    if (splits.empty()) {
      sides.push_back({entry, std::nullopt});
      continue;
    }
    auto chosen = splits.begin();
    for (auto it = splits.begin(); it != splits.end(); ++it)
      if (exists_in(repo, it->second)) {
        chosen = it;
        break;
      }
    sides.push_back({chosen->second, chosen->first});
  }
  return sides;
}

Result<std::vector<std::string>> status_entry_paths(GitContext& git, const std::filesystem::path& repo,
                                                    const std::vector<std::string>& entries) {
  DRAVELO_ASSIGN_OR_RETURN(std::vector<StatusEntryPaths> sides, status_entry_sides(git, repo, entries));
  std::vector<std::string> paths;
  for (auto& side : sides) {
    if (side.renamed_from) paths.push_back(std::move(*side.renamed_from));
    paths.push_back(std::move(side.path));
  }
  return paths;
}

ojson to_json(const GitStatusSummary& summary) {
  ojson j = ojson::object();
  j["staged"] = summary.staged;
  j["unstaged"] = summary.unstaged;
  j["untracked"] = summary.untracked;
  j["branch"] = summary.branch;
  j["conflicted"] = summary.conflicted;
  j["operation"] = summary.operation.empty() ? ojson(nullptr) : ojson(summary.operation);
  if (!summary.warnings.empty()) j["warnings"] = summary.warnings;
  if (summary.prepared_message) j["mergeMessage"] = *summary.prepared_message;
  if (!summary.listed_at.empty()) j["listedAt"] = summary.listed_at;
  return j;
}

}  // namespace dravelo
