#include "git_service/diff.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "git_service/failure.hpp"
#include "git_service/git_runner.hpp"
#include "git_service/json_text.hpp"
#include "git_service/pathspec.hpp"
#include "git_service/status.hpp"
#include "git_service/worktree.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

// The empty side of the diff of an untracked file.
constexpr const char* kNullDevice = "/dev/null";

}  // namespace

Result<DiffKind> parse_diff_kind(std::string_view text) {
  if (text == "staged") return DiffKind::Staged;
  if (text == "unstaged") return DiffKind::Unstaged;
  if (text == "untracked") return DiffKind::Untracked;
  return err("Unknown diff kind: " + std::string(text));
}

bool is_binary_patch(std::string_view patch) {
  size_t pos = 0;
  while (pos < patch.size()) {
    size_t end = patch.find('\n', pos);
    std::string_view line = patch.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (starts_with(line, "Binary files ") && line.size() >= 7 && line.substr(line.size() - 7) == " differ")
      return true;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return false;
}

namespace {

// A patch from Git's output, kept whole or only its start (see keep_output).
FilePatch patch_from(GitOutput& out) {
  FilePatch patch;
  std::string& text = out.out;
  if (out.dropped_bytes > 0) {
    patch.incomplete = true;
    patch.total_lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + out.dropped_newlines +
                        (out.dropped_ends_in_newline ? 0 : 1);
    // The kept start may end inside a character; that character goes.
    size_t last = text.size();
    while (last > 0 && (static_cast<unsigned char>(text[last - 1]) & 0xC0) == 0x80) --last;
    if (last > 0 && static_cast<unsigned char>(text[last - 1]) >= 0xC0) text.resize(last - 1);
  }
  // Every byte kept: a hunk sent back is applied to exactly these bytes.
  patch.patch = bytes_to_text(std::move(text));
  patch.is_binary = is_binary_patch(patch.patch);
  return patch;
}

// A read-only run whose patch is kept up to `keep_bytes` and read as Git's
// plain output whatever the user's settings.
GitRunOptions patch_query(size_t keep_bytes) {
  return GitRunOptions{.c_locale = true,
                       .read_only = true,
                       .network = false,
                       .keep_output = keep_bytes,
                       .large_output = true,
                       .plain_output = true};
}

// One Git diff run; exit status 0 and 1 are both answers.
Result<FilePatch> run_diff(GitContext& git, const std::filesystem::path& repo, std::vector<std::string> args,
                           size_t keep_bytes, std::string_view index_file = {}) {
  GitRunOptions options = patch_query(keep_bytes);
  options.index_file = index_file;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(git, std::move(args), repo, options));
  // 0: no difference; 1: differences. Anything else (or a signal) failed.
  if (out.status != 0 && out.status != 1) return err(out.error_text(), classify_git_failure(out));
  // A no-index diff that could not read its input (an unreadable file) also
  // exits with 1, but prints nothing on stdout: that is an error.
  if (out.status == 1 && out.out.empty() && !out.error_text().empty()) return err(out.error_text());
  return patch_from(out);
}

// The start of a working-tree diff. Its hunks may be staged or discarded,
// so the patch holds the files' real bytes: no textconv, no external tool.
std::vector<std::string> diff_start(bool ignore_whitespace) {
  std::vector<std::string> args{"diff", kNoExternalDiff, kNoTextconv};
  if (ignore_whitespace) {
    args.emplace_back("-w");
    args.emplace_back("--ignore-cr-at-eol");
  }
  return args;
}

// How many file headers a patch holds, and how many of those files Git
// reported as binary.
std::pair<size_t, size_t> count_files(std::string_view patch) {
  size_t files = 0;
  size_t binary = 0;
  size_t pos = 0;
  while (pos < patch.size()) {
    size_t end = patch.find('\n', pos);
    std::string_view line = patch.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (starts_with(line, "diff --git ")) ++files;
    if (is_binary_patch(line)) ++binary;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return {files, binary};
}

// The repositories nested in an untracked folder (`spec`, a pathspec of the
// folder), as Git lists them: their folder with a "/" at the end.
Result<std::vector<std::string>> nested_repositories_in(GitContext& git, const std::filesystem::path& repo,
                                                        const std::string& spec) {
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_checked(git, {"ls-files", "-z", "--others", "--exclude-standard", "--", spec}, repo, git::kQuery));
  std::vector<std::string> nested;
  for (auto& entry : split(out.text(), '\0')) {
    if (entry.empty() || entry.back() != '/' || !git::is_nested_repository(repo, entry)) continue;
    entry.pop_back();
    nested.push_back(std::move(entry));
  }
  return nested;
}

// Pathspecs that leave each of `paths` out.
std::vector<std::string> excluding(const std::vector<std::string>& paths) {
  std::vector<std::string> specs;
  for (const auto& p : paths) specs.push_back(":(exclude,literal)" + p);
  return specs;
}

// The patches of the untracked files inside an untracked folder, one after
// another in Git's order, from two Git runs whatever the number of files:
// the files go into a scratch index of their own as intent-to-add entries
// (the repository's index is never touched, nothing is stored), and that
// index's diff against the working tree is, file for file, what a no-index
// diff of each file against nothing gives. Ignored files stay out, as they
// do from the status list. A repository nested in the folder is no file of
// it: Git would add it as a link to its commit (and fails on one that has no
// commit yet); it is left out and named in the answer.
Result<FilePatch> untracked_folder_diff(GitContext& git, const std::filesystem::path& repo, const std::string& folder,
                                        bool ignore_whitespace, size_t keep_bytes) {
  DRAVELO_ASSIGN_OR_RETURN(ScratchFolder scratch, ScratchFolder::make());
  std::string index = (scratch.path() / "index").string();
  GitRunOptions options{.c_locale = true, .read_only = true, .network = false, .plain_output = true};
  options.index_file = index;
  std::string spec = literal_pathspec(folder);
  if (spec.back() != '/') spec += '/';
  DRAVELO_ASSIGN_OR_RETURN(GitOutput added, run_git(git, {"add", "--intent-to-add", "--", spec}, repo, options));
  std::vector<std::string> nested;
  if (added.ok()) {
    nested = git::embedded_repositories_added(added);
  } else {
    // A nested repository without a commit fails the whole add: the nested
    // ones are looked up and the add runs again without them.
    DRAVELO_ASSIGN_OR_RETURN(nested, nested_repositories_in(git, repo, spec));
    if (nested.empty()) return git_failure(added, true);
    std::vector<std::string> again{"add", "--intent-to-add", "--", spec};
    for (auto& p : excluding(nested)) again.push_back(std::move(p));
    DRAVELO_ASSIGN_OR_RETURN(added, run_git(git, std::move(again), repo, options));
    if (!added.ok()) return git_failure(added, true);
  }
  std::vector<std::string> args = diff_start(ignore_whitespace);
  if (!nested.empty()) {
    args.emplace_back("--");
    for (auto& p : excluding(nested)) args.push_back(std::move(p));
  }
  DRAVELO_ASSIGN_OR_RETURN(FilePatch patch, run_diff(git, repo, std::move(args), keep_bytes, index));
  // A folder's patch counts as binary only when every file in it is.
  auto [files, binary] = count_files(patch.patch);
  patch.is_binary = files > 0 && binary == files && !patch.incomplete;
  patch.left_out = std::move(nested);
  return patch;
}

}  // namespace

Result<FilePatch> git_diff_file(GitContext& git, const std::filesystem::path& repo, std::string_view file,
                                DiffKind kind, bool ignore_whitespace, size_t keep_bytes) {
  std::vector<std::string> args = diff_start(ignore_whitespace);
  if (kind == DiffKind::Untracked) {
    // The diff runs in the repository with the relative name, so the patch
    // reads "b/<file>" like any other.
    std::string relative(file);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(repo / text_to_bytes(relative), ec)))
      return untracked_folder_diff(git, repo, relative, ignore_whitespace, keep_bytes);
    args.insert(args.end(), {"--no-index", "--", kNullDevice, relative});
    return run_diff(git, repo, std::move(args), keep_bytes);
  }
  if (kind == DiffKind::Staged) args.emplace_back("--cached");
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, status_entry_paths(git, repo, {std::string(file)}));
  // Both sides of a rename, so Git pairs them up again.
  if (paths.size() > 1) args.emplace_back("-M");
  args.emplace_back("--");
  for (const auto& p : paths) args.push_back(literal_pathspec(p));
  return run_diff(git, repo, std::move(args), keep_bytes);
}

Result<FilePatch> git_show_commit(GitContext& git, const std::filesystem::path& repo, const std::string& sha,
                                  const std::optional<std::string>& file, size_t keep_bytes) {
  // The empty format leaves only the commit's patch. Git's default combined
  // form would be empty for a clean merge. The patch is only shown, so the
  // user's textconv drivers still make converted files readable.
  std::vector<std::string> args{"show", kNoExternalDiff, "--format=", "--diff-merges=first-parent", sha};
  if (file) {
    args.emplace_back("--");
    args.push_back(literal_pathspec(*file));
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(git, std::move(args), repo, patch_query(keep_bytes)));
  if (out.status != 0 && out.status != 1) return git_failure(out, true);
  return patch_from(out);
}

namespace {

// A decimal size as "cat-file -s" prints it; a leading "+" is accepted.
std::optional<uint64_t> parse_size(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

Result<BlobContent> git_blob(GitContext& git, const std::filesystem::path& repo, const std::string& object,
                             uint64_t limit) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput sized, run_git(git, {"cat-file", "-s", object}, repo));
  BlobContent blob;
  if (sized.ok()) blob.size = parse_size(sized.trimmed_text());
  if (blob.size && *blob.size > limit) return blob;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput shown, run_git(git, {"show", object}, repo));
  if (!shown.ok()) return blob;
  if (!blob.size) blob.size = static_cast<uint64_t>(shown.out.size());
  blob.bytes = std::move(shown.out);
  return blob;
}

ojson to_json(const FilePatch& patch) {
  ojson j = ojson::object();
  j["patch"] = patch.patch;
  j["isBinary"] = patch.is_binary;
  return j;
}

JsonText to_json_text(const FilePatch& patch) {
  std::string text = "{\"patch\":";
  append_json_string(text, patch.patch);
  text += patch.is_binary ? ",\"isBinary\":true}" : ",\"isBinary\":false}";
  return JsonText::raw(std::move(text));
}

}  // namespace dravelo
