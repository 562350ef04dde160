#include "commands/git/patch_bound.hpp"

#include <algorithm>

#include "git_service/json_text.hpp"
#include "support/json_lift.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// Shorter patches are cheaper escaped into the answer than carried apart.
constexpr size_t kVerbatimPatchBytes = 32 * 1024;

size_t count_lines(std::string_view text) {
  size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

}  // namespace

std::optional<PatchCut> cut_patch(std::string_view patch, size_t max_bytes) {
  if (patch.size() <= max_bytes) return std::nullopt;
  PatchCut cut;
  // Walk the lines that start within the bound, noting the last place where
  // a hunk, or a file's header before its hunks, begins after the first hunk.
  size_t first_hunk = std::string_view::npos;
  size_t file_start = std::string_view::npos;
  size_t last_section = 0;
  size_t last_line_end = 0;
  for (size_t at = 0; at <= max_bytes && at < patch.size();) {
    std::string_view rest = patch.substr(at);
    if (rest.starts_with("diff --git ") || rest.starts_with("diff --cc ")) {
      file_start = at;
      if (first_hunk != std::string_view::npos) last_section = at;
    } else if (rest.starts_with("@@")) {
      if (first_hunk == std::string_view::npos)
        first_hunk = at;
      else
        last_section = file_start != std::string_view::npos ? file_start : at;
      file_start = std::string_view::npos;
    }
    size_t nl = patch.find('\n', at);
    if (nl == std::string_view::npos || nl + 1 > max_bytes) break;
    last_line_end = nl + 1;
    at = nl + 1;
  }
  if (last_section > 0) {
    cut.shown_bytes = last_section;
  } else {
    // The first hunk alone is longer than the bound (or there is no hunk):
    // cut at a line break, or inside a line longer than the bound.
    cut.shown_bytes = last_line_end > 0 ? last_line_end : max_bytes;
    cut.partial_hunk = first_hunk != std::string_view::npos;
  }
  // Never split a UTF-8 sequence.
  while (cut.shown_bytes > 0 && (static_cast<unsigned char>(patch[cut.shown_bytes]) & 0xC0) == 0x80) --cut.shown_bytes;
  cut.shown_lines = count_lines(patch.substr(0, cut.shown_bytes));
  cut.total_lines = count_lines(patch);
  return cut;
}

JsonText bounded_patch_json(FilePatch patch, size_t max_bytes) {
  std::optional<PatchCut> cut = cut_patch(patch.patch, max_bytes);
  if (patch.incomplete) {
    if (!cut) {
      // Less was kept than the bound: all of it is shown.
      cut = PatchCut{.shown_bytes = patch.patch.size(), .shown_lines = count_lines(patch.patch), .partial_hunk = true};
    }
    cut->total_lines = patch.total_lines;
  }
  if (cut) patch.patch.resize(cut->shown_bytes);
  std::string text = "{\"patch\":";
  if (patch.patch.size() < kVerbatimPatchBytes || !append_verbatim(text, patch.patch))
    append_json_string(text, patch.patch);
  text += patch.is_binary ? ",\"isBinary\":true" : ",\"isBinary\":false";
  if (cut) {
    text += ",\"truncated\":{\"shownLines\":" + std::to_string(cut->shown_lines) +
            ",\"totalLines\":" + std::to_string(cut->total_lines) +
            ",\"partialHunk\":" + (cut->partial_hunk ? "true" : "false") + "}";
  }
  if (patch.merge) text += ",\"merge\":true";
  if (!patch.left_out.empty()) {
    text += ",\"leftOut\":[";
    for (size_t i = 0; i < patch.left_out.size(); ++i) {
      if (i > 0) text += ',';
      append_json_string(text, lossy_utf8(patch.left_out[i]));
    }
    text += ']';
  }
  text += '}';
  return JsonText::raw(std::move(text));
}

}  // namespace dravelo::git
