#include "git_service/status.hpp"

#include "git_service/git_runner.hpp"
#include "git_service/quoting.hpp"
#include "git_service/words.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

constexpr std::string_view kArrow = " -> ";

// The branch of a "## " header, given its text after "## ", trimmed.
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
  return first_word(trim(rest));
}

// The path of an entry, unquoted. A rename or copy keeps "old -> new", with
// each side unquoted on its own.
std::string entry_path(std::string_view raw, bool rename) {
  if (!raw.empty() && raw[0] == '"') {
    size_t used = 0;
    std::string first = unquote_c_style(raw, &used);
    if (used == raw.size()) return first;
    std::string_view rest = raw.substr(used);
    if (rename && starts_with(rest, kArrow))
      return first + std::string(kArrow) + unquote_path(rest.substr(kArrow.size()));
    return std::string(raw);
  }
  if (rename) {
    size_t arrow = raw.find(kArrow);
    if (arrow != std::string_view::npos)
      return std::string(raw.substr(0, arrow + kArrow.size())) + unquote_path(raw.substr(arrow + kArrow.size()));
  }
  return std::string(raw);
}

}  // namespace

GitStatusSummary parse_status_porcelain(std::string_view output) {
  GitStatusSummary summary;
  for (const std::string& line : split_lines(lossy_utf8(output))) {
    if (line.empty()) continue;
    if (starts_with(line, "## ")) {
      summary.branch = branch_of_header(trim(std::string_view(line).substr(3)));
      continue;
    }
    char x = line[0];
    char y = line.size() > 1 ? line[1] : ' ';
    std::string path;
    // The path starts at the fourth byte, which must begin a character.
    if (line.size() > 3 && (static_cast<unsigned char>(line[3]) & 0xC0) != 0x80) {
      bool rename = x == 'R' || x == 'C' || y == 'R' || y == 'C';
      path = entry_path(trim(std::string_view(line).substr(3)), rename);
    }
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

Result<GitStatusSummary> git_status(GitContext& git, const std::filesystem::path& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out,
                           run_git(git, {"status", "-b", "--porcelain"}, repo,
                                   GitRunOptions{.c_locale = true, .read_only = true, .network = false}));
  return parse_status_porcelain(out.out);
}

ojson to_json(const GitStatusSummary& summary) {
  ojson j = ojson::object();
  j["staged"] = summary.staged;
  j["unstaged"] = summary.unstaged;
  j["untracked"] = summary.untracked;
  j["branch"] = summary.branch;
  j["conflicted"] = summary.conflicted;
  return j;
}

}  // namespace dravelo
