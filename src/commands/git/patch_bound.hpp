#pragma once
// A bound on the patch text handed to the page. A patch of tens of megabytes
// would freeze the window while it is drawn; beyond the bound the page gets
// the first part, cut where a hunk (or a file) begins whenever one fits, and
// is told how much it was not given.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "git_service/diff.hpp"
#include "support/json.hpp"

namespace dravelo::git {

// The most patch text answered: about 30,000 lines of code, which the diff
// view still draws in about a second.
inline constexpr size_t kPatchShownBytes = size_t(2) << 20;
// How much of Git's output is kept to find the cut; the rest is only counted.
inline constexpr size_t kPatchKeptBytes = kPatchShownBytes + (size_t(64) << 10);

struct PatchCut {
  size_t shown_bytes = 0;  // length of the part answered
  size_t shown_lines = 0;
  size_t total_lines = 0;
  bool partial_hunk = false;  // the last hunk shown is cut short
};

// Where to cut `patch` to at most `max_bytes`; nothing when it fits whole.
// The cut falls before the last hunk or file header that starts within the
// bound, so every hunk shown is whole; only when the first hunk alone is
// longer does the cut fall at a line break inside it.
std::optional<PatchCut> cut_patch(std::string_view patch, size_t max_bytes = kPatchShownBytes);

// {"patch", "isBinary"} as before, plus, for a patch longer than the bound,
// "truncated": {"shownLines", "totalLines", "partialHunk"} with the patch
// cut as cut_patch says (of an incomplete patch, totalLines is Git's whole
// output's count), and "leftOut": the nested repositories left out of an
// untracked folder's patch, when there are any; "merge": true for a merge
// commit's patch. A long patch text is handed over verbatim when the
// answer's path takes it (append_verbatim), else escaped into the JSON.
JsonText bounded_patch_json(FilePatch patch, size_t max_bytes = kPatchShownBytes);

}  // namespace dravelo::git
