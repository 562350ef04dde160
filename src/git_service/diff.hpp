#pragma once
// The patch of one changed file of the working tree.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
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
  bool is_binary = false;  // the patch contains "Binary files"
};

// The patch of `file` (relative to `repo`, which the caller has guarded).
// With `ignore_whitespace`, changes of white space and of CR at line ends are
// ignored. An untracked file is diffed against the null device from inside
// the repository, so its patch names the file by its relative path and its
// hunks can be staged.
Result<FilePatch> git_diff_file(GitPathCache& cache, const std::filesystem::path& repo, std::string_view file,
                                DiffKind kind, bool ignore_whitespace);

// {"patch", "isBinary"}.
ojson to_json(const FilePatch& patch);
// The same object written straight to JSON text (fast for large patches).
JsonText to_json_text(const FilePatch& patch);

}  // namespace dravelo
