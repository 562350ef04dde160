#pragma once
// A patch made to apply only at the line numbers its hunks carry. `git apply`
// looks for a hunk's lines at its line numbers first and then ever further
// away from them, so in a file whose blocks read the same (generated code, a
// table) a hunk that no longer stands at its lines is taken to another block.
// Made one hunk that starts at the file's first line, with the file's own
// lines before and between its hunks as context, a part can only be found
// where it was drawn: Git then checks every line above it too, in the same
// read of the file that it applies it to.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravelo::git {

// One file's part of a patch, as bytes: from its "diff --git" line to the
// next one (the text before the first one, if any, goes with the first).
struct PatchPart {
  std::string text;
  // Both sides are files that exist ("---" and "+++" lines, neither
  // /dev/null), it has hunks, and it neither renames, copies nor is binary.
  // Only such a part is pinned: a creation or a deletion is matched whole.
  bool in_place = false;
};

// The parts of `patch`; a patch without a "diff --git" line is one part.
std::vector<PatchPart> patch_parts(std::string_view patch);

// The two versions of a file as Git's diff of it with context over the
// whole file gives them: each line with its line feed (but a last line that
// has none). None when the output is not one hunk of one file.
struct FileSides {
  std::vector<std::string> old_lines;
  std::vector<std::string> new_lines;
};
std::optional<FileSides> full_context_sides(std::string_view diff_output);

// The context that covers a whole file in `git diff -U`.
inline constexpr const char* kWholeFileContext = "-U100000000";

// `part` as one hunk from line 1, the lines of `target` before and between
// its hunks as context. `target` is the version the hunks' new sides stand
// in when `new_side` (a patch applied in reverse), else their old sides.
// None when a hunk's line numbers lie outside `target` or out of order.
std::optional<std::string> pinned_part(std::string_view part, const std::vector<std::string>& target, bool new_side);

}  // namespace dravelo::git
