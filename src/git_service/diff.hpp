#pragma once
// The patch of one changed file of the working tree.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/git_context.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {

// Which side of a file's change a diff shows.
enum class DiffKind {
  Staged,     // "staged": index against HEAD
  Unstaged,   // "unstaged": working tree against index
  Untracked,  // "untracked": a new file against nothing
};

// "staged", "unstaged" or "untracked" (exact); else "Unknown diff kind: <text>".
Result<DiffKind> parse_diff_kind(std::string_view text);

struct FilePatch {
  std::string patch;       // Git's output decoded with replacement, untrimmed
  bool is_binary = false;  // Git reported a binary file ("Binary files ... differ")
  // Git wrote more than was kept (see the keep_bytes of the calls below):
  // `patch` is the start of its output and `total_lines` counts all of it.
  bool incomplete = false;
  size_t total_lines = 0;
  // Of an untracked folder: the repositories nested in it, left out of the
  // patch (a link to their commit is no content to show or stage).
  std::vector<std::string> left_out = {};
  // Of a commit shown: it is a merge, and the patch is against its first parent.
  bool merge = false;
};

// Whether a patch holds Git's notice of a binary file: a line of its own
// "Binary files <a> and <b> differ". Changed lines of a text file that merely
// contain those words start with "+", "-" or " " and do not count.
bool is_binary_patch(std::string_view patch);

// The patch of `file` (relative to `repo`). The caller has guarded `repo`,
// and for an untracked file also the file itself: it must lie inside the
// repository (resolve_repo_path), since its content is read from disk.
// With `ignore_whitespace`, changes of white space and of CR at line ends are
// ignored. An untracked file is diffed against the null device from inside
// the repository, so its patch names the file by its relative path and its
// hunks can be staged; an untracked folder ("docs/") gives the patches of
// the untracked files inside it, one after another. A rename or copy entry
// ("old -> new") is diffed over both paths with rename detection, so the
// patch shows the similarity and the changed lines.
// A patch longer than `keep_bytes` is kept only that far.
Result<FilePatch> git_diff_file(GitContext& git, const std::filesystem::path& repo, std::string_view file,
                                DiffKind kind, bool ignore_whitespace, size_t keep_bytes = size_t(1) << 30);

// The patch of commit `sha` (checked by the caller): a merge commit shows
// what it brought in, its changes against its first parent. With `file` (a
// repository-relative path, already checked), that file's part only. A
// patch longer than `keep_bytes` is kept only that far.
Result<FilePatch> git_show_commit(GitContext& git, const std::filesystem::path& repo, const std::string& sha,
                                  const std::optional<std::string>& file, size_t keep_bytes = size_t(1) << 30);

// A file's bytes as a revision holds them, with their size.
struct BlobContent {
  std::optional<std::string> bytes;  // none when unreadable or over the limit
  std::optional<uint64_t> size;      // none when Git could not tell it
};
// `object` is "<rev>:<path>". Content larger than `limit` is answered with
// its size only; a size or content query that fails leaves that part out.
Result<BlobContent> git_blob(GitContext& git, const std::filesystem::path& repo, const std::string& object,
                             uint64_t limit);

// {"patch", "isBinary"}.
ojson to_json(const FilePatch& patch);
// The same object written straight to JSON text (fast for large patches).
JsonText to_json_text(const FilePatch& patch);

}  // namespace dravelo
