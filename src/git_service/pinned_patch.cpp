#include "git_service/pinned_patch.hpp"

#include <charconv>

#include "support/text.hpp"

namespace dravelo::git {

namespace {

// The lines of `text`, each with its line feed (the last one may have none).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A line of a hunk's body that stands on both sides: Git writes an empty
// context line as "" instead of " " with diff.suppressBlankEmpty.
bool is_context(std::string_view line) { return line.empty() || line[0] == ' ' || line[0] == '\n'; }

// The text of a body line, without its leading mark.
std::string body_text(std::string_view line) {
  if (line.empty() || line[0] == '\n') return std::string(line);
  return std::string(line.substr(1));
}

bool read_number(std::string_view& s, long& value) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

struct HunkRange {
  long old_start = 0, old_count = 1, new_start = 0, new_count = 1;
};

// "@@ -a,b +c,d @@...", a count left out being 1.
std::optional<HunkRange> parse_hunk_line(std::string_view line) {
  HunkRange r;
  if (!starts_with(line, "@@ -")) return std::nullopt;
  line.remove_prefix(4);
  if (!read_number(line, r.old_start)) return std::nullopt;
  if (starts_with(line, ",")) {
    line.remove_prefix(1);
    if (!read_number(line, r.old_count)) return std::nullopt;
  }
  if (!starts_with(line, " +")) return std::nullopt;
  line.remove_prefix(2);
  if (!read_number(line, r.new_start)) return std::nullopt;
  if (starts_with(line, ",")) {
    line.remove_prefix(1);
    if (!read_number(line, r.new_count)) return std::nullopt;
  }
  if (!starts_with(line, " @@")) return std::nullopt;
  if (r.old_start < 0 || r.old_count < 0 || r.new_start < 0 || r.new_count < 0) return std::nullopt;
  return r;
}

}  // namespace

std::vector<PatchPart> patch_parts(std::string_view patch) {
  std::vector<PatchPart> parts;
  bool named = false;  // the last part has its "diff --git" line
  for (std::string_view line : lines_of(patch)) {
    if (parts.empty() || (starts_with(line, "diff --git ") && named)) parts.emplace_back();
    if (starts_with(line, "diff --git ")) named = true;
    parts.back().text += line;
  }
  for (PatchPart& part : parts) {
    bool old_file = false, new_file = false, moved = false, binary = false, hunks = false;
    for (std::string_view line : lines_of(part.text)) {
      if (starts_with(line, "@@")) {
        hunks = true;
        break;
      }
      if (starts_with(line, "--- ")) old_file = !starts_with(line, "--- /dev/null");
      if (starts_with(line, "+++ ")) new_file = !starts_with(line, "+++ /dev/null");
      if (starts_with(line, "rename from ") || starts_with(line, "copy from ")) moved = true;
      if (starts_with(line, "GIT binary patch") || starts_with(line, "Binary files ")) binary = true;
    }
    part.in_place = old_file && new_file && hunks && !moved && !binary;
  }
  return parts;
}

std::optional<FileSides> full_context_sides(std::string_view diff_output) {
  FileSides sides;
  bool in_hunk = false;
  // Which sides the last body line went to, for a "\ No newline" after it.
  bool last_old = false, last_new = false;
  for (std::string_view line : lines_of(diff_output)) {
    if (!in_hunk) {
      in_hunk = starts_with(line, "@@");
      continue;
    }
    if (starts_with(line, "@@") || starts_with(line, "diff ")) return std::nullopt;
    if (line[0] == '\\') {
      if (last_old && !sides.old_lines.empty() && ends_with(sides.old_lines.back(), "\n"))
        sides.old_lines.back().pop_back();
      if (last_new && !sides.new_lines.empty() && ends_with(sides.new_lines.back(), "\n"))
        sides.new_lines.back().pop_back();
      continue;
    }
    last_old = is_context(line) || line[0] == '-';
    last_new = is_context(line) || line[0] == '+';
    if (!last_old && !last_new) return std::nullopt;
    if (last_old) sides.old_lines.push_back(body_text(line));
    if (last_new) sides.new_lines.push_back(body_text(line));
  }
  if (!in_hunk) return std::nullopt;
  return sides;
}

std::optional<std::string> pinned_part(std::string_view part, const std::vector<std::string>& target, bool new_side) {
  std::vector<std::string_view> lines = lines_of(part);
  std::string header;
  size_t i = 0;
  for (; i < lines.size() && !starts_with(lines[i], "@@"); ++i) header += lines[i];
  std::string body;
  long old_total = 0, new_total = 0;
  size_t done = 0;  // the target's lines placed so far
  while (i < lines.size()) {
    std::optional<HunkRange> range = parse_hunk_line(lines[i]);
    if (!range) return std::nullopt;
    ++i;
    long start = new_side ? range->new_start : range->old_start;
    long count = new_side ? range->new_count : range->old_count;
    // The hunk's first line on that side, from 0; a side without lines names
    // the line after which it stands.
    long first = count == 0 ? start : start - 1;
    if (first < static_cast<long>(done) || first > static_cast<long>(target.size())) return std::nullopt;
    for (; done < static_cast<size_t>(first); ++done) {
      const std::string& line = target[done];
      if (!ends_with(line, "\n")) return std::nullopt;
      body += ' ';
      body += line;
      ++old_total;
      ++new_total;
    }
    done += static_cast<size_t>(count);
    old_total += range->old_count;
    new_total += range->new_count;
    // The hunk's own lines, as many as its "@@" line counts, and any marks
    // of a missing line feed among them.
    long old_left = range->old_count, new_left = range->new_count;
    while (i < lines.size() && (old_left > 0 || new_left > 0 || starts_with(lines[i], "\\"))) {
      std::string_view line = lines[i++];
      if (is_context(line)) {
        --old_left;
        --new_left;
      } else if (line[0] == '-') {
        --old_left;
      } else if (line[0] == '+') {
        --new_left;
      } else if (line[0] != '\\') {
        return std::nullopt;
      }
      body += line;
      if (!ends_with(line, "\n")) body += '\n';
    }
    if (old_left != 0 || new_left != 0) return std::nullopt;
    // Anything else before the next hunk Git passes over too.
    while (i < lines.size() && !starts_with(lines[i], "@@")) ++i;
  }
  auto side = [](long n) { return n == 0 ? std::string("0,0") : "1," + std::to_string(n); };
  return header + "@@ -" + side(old_total) + " +" + side(new_total) + " @@\n" + body;
}

}  // namespace dravelo::git
