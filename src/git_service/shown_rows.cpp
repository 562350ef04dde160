#include "git_service/shown_rows.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <unordered_set>

#include "git_service/staging.hpp"
#include "git_service/status.hpp"
#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// A file's change and birth times against the time a list was read.
enum class Since {
  Before,   // unchanged since
  Changed,  // changed since, though it existed then
  Written,  // changed since, and no birth time tells whether it existed then
  Born,     // made since
  Gone,     // not there (or not readable)
};

// Whether `t` is at or after `listed`. A time of whole seconds comes from a
// file system that keeps no finer one: a change in the listed second counts.
bool at_or_after(const statx_timestamp& t, ListedAt listed) {
  if (t.tv_nsec == 0) return t.tv_sec >= listed.sec;
  return t.tv_sec > listed.sec || (t.tv_sec == listed.sec && t.tv_nsec >= listed.nsec);
}

Since since_listed(const std::filesystem::path& file, ListedAt listed) {
  struct statx st;
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME | STATX_BTIME, &st) != 0) return Since::Gone;
  if (!at_or_after(st.stx_ctime, listed)) return Since::Before;
  if (!(st.stx_mask & STATX_BTIME)) return Since::Written;
  return at_or_after(st.stx_btime, listed) ? Since::Born : Since::Changed;
}

// Whether an ancestor folder of `path` ("a/" and "a/b/" for "a/b/c") is
// among `folders`.
bool inside_any(std::string_view path, const std::unordered_set<std::string_view>& folders) {
  if (folders.empty()) return false;
  // A nested repository is listed as "sub/": its own name is no ancestor.
  size_t end = path.size();
  if (end > 0 && path[end - 1] == '/') --end;
  for (size_t slash = path.find('/'); slash != std::string_view::npos && slash < end; slash = path.find('/', slash + 1))
    if (folders.count(path.substr(0, slash + 1))) return true;
  return false;
}

}  // namespace

ListedAt listed_now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return {static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
}

std::string listed_at_text(ListedAt at) {
  std::string nsec = std::to_string(at.nsec);
  return std::to_string(at.sec) + "." + std::string(9 - std::min<size_t>(9, nsec.size()), '0') + nsec;
}

Result<ListedAt> parse_listed_at(std::string_view text) {
  size_t dot = text.find('.');
  auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dot == std::string_view::npos || !digits(text.substr(0, dot)) || text.size() - dot - 1 != 9 ||
      !digits(text.substr(dot + 1)) || dot > 18)
    return err("The time the list was read (\"listedAt\") is not a time: " + std::string(text));
  ListedAt at;
  std::from_chars(text.data(), text.data() + dot, at.sec);
  std::from_chars(text.data() + dot + 1, text.data() + text.size(), at.nsec);
  return at;
}

namespace {

// Git's status now, with untracked files one by one when they are wanted.
Result<GitStatusSummary> status_now(const Repo& repo, bool untracked_wanted) {
  std::vector<std::string> args{"status", "--porcelain", "-z"};
  args.emplace_back(untracked_wanted ? "--untracked-files=all" : "--untracked-files=no");
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, std::move(args), repo.dir, kQuery));
  return parse_status_porcelain(out.out);
}

}  // namespace

Result<ShownReach> reach_of_shown(const Repo& repo, const std::vector<std::string>& shown, ListedAt listed,
                                  ShownLists lists, WhenChanged when_changed) {
  DRAVELO_ASSIGN_OR_RETURN(bool untracked_listed, untracked_files_listed(repo));
  bool unstaged_wanted = lists != ShownLists::Untracked;
  bool untracked_wanted = lists != ShownLists::Unstaged && untracked_listed;

  bool any_folder =
      std::any_of(shown.begin(), shown.end(), [](const std::string& row) { return !row.empty() && row.back() == '/'; });
  std::vector<std::string> tracked_paths;
  bool all_tracked = false;
  if (when_changed == WhenChanged::Take && !any_folder) {
    // An untracked row may have been ignored since, which Git's status
    // tells and the rows cannot: only rows of files the index holds are
    // staged without it.
    DRAVELO_ASSIGN_OR_RETURN(tracked_paths, worktree_side_paths(repo, shown));
    DRAVELO_ASSIGN_OR_RETURN(GitOutput index, run_checked(repo.git, {"ls-files", "-z"}, repo.dir, kQuery));
    std::unordered_set<std::string> known;
    for (auto& name : split(index.text(), '\0'))
      if (!name.empty()) known.insert(std::move(name));
    all_tracked = std::all_of(tracked_paths.begin(), tracked_paths.end(),
                              [&](const std::string& path) { return known.count(path) > 0; });
  }
  if (all_tracked) {
    ShownReach reach;
    reach.paths = std::move(tracked_paths);
    // Read beside the staging: whether before or after it, what the rows
    // did not show is still unstaged or untracked then.
    auto rows = std::make_shared<std::unordered_set<std::string>>(shown.begin(), shown.end());
    reach.appeared_later = std::async(std::launch::async, [repo, rows, unstaged_wanted, untracked_wanted]() -> size_t {
                             auto now = status_now(repo, untracked_wanted);
                             if (!now.ok()) return 0;
                             size_t appeared = 0;
                             if (unstaged_wanted)
                               for (const auto& entry : now->unstaged) appeared += rows->count(entry) ? 0 : 1;
                             if (untracked_wanted)
                               for (const auto& entry : now->untracked) appeared += rows->count(entry) ? 0 : 1;
                             return appeared;
                           }).share();
    return reach;
  }

  DRAVELO_ASSIGN_OR_RETURN(GitStatusSummary now, status_now(repo, untracked_wanted));
  std::unordered_set<std::string_view> rows, folders;
  rows.reserve(shown.size());
  for (const auto& row : shown) {
    rows.insert(row);
    if (!row.empty() && row.back() == '/') folders.insert(row);
  }
  auto file_of = [&](const std::string& path) { return repo.dir / text_to_bytes(path); };
  bool keep = when_changed == WhenChanged::Keep;
  ShownReach reach;

  if (unstaged_wanted) {
    std::unordered_set<std::string_view> conflicted(now.conflicted.begin(), now.conflicted.end());
    std::vector<std::string> entries;
    for (auto& entry : now.unstaged) {
      if (!rows.count(entry)) {
        ++reach.appeared;
        continue;
      }
      if (keep && conflicted.count(entry)) {
        reach.conflicted.push_back(std::move(entry));
        continue;
      }
      entries.push_back(std::move(entry));
    }
    DRAVELO_ASSIGN_OR_RETURN(std::vector<StatusEntryPaths> sides, status_entry_sides(repo.git, repo.dir, entries));
    std::vector<std::string> taken;
    for (size_t i = 0; i < sides.size(); ++i) {
      // A deleted file has nothing to lose; one written since has.
      Since since = keep ? since_listed(file_of(sides[i].path), listed) : Since::Before;
      if (since == Since::Before || since == Since::Gone)
        taken.push_back(std::move(entries[i]));
      else
        reach.changed.push_back(std::move(sides[i].path));
    }
    DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> paths, worktree_side_paths(repo, taken));
    reach.paths = std::move(paths);
  }

  if (untracked_wanted) {
    for (auto& path : now.untracked) {
      bool row = rows.count(path) > 0;
      if (!row && !inside_any(path, folders)) {
        ++reach.appeared;
        continue;
      }
      if (!path.empty() && path.back() == '/') {
        // Git lists a repository nested in the working tree as a folder.
        reach.nested.push_back(std::move(path));
        continue;
      }
      // A row is a file the list named: what it holds now is taken, or kept
      // when it changed since. A file inside a listed folder is one the
      // list stood for only if it was there when the list was read.
      Since since = row && !keep ? Since::Before : since_listed(file_of(path), listed);
      if (since == Since::Gone) continue;
      if (!row && (since == Since::Born || since == Since::Written)) {
        ++reach.appeared;
      } else if (since == Since::Before || !keep) {
        reach.paths.push_back(std::move(path));
      } else {
        reach.changed.push_back(std::move(path));
      }
    }
  }
  return reach;
}

std::string first_names(const std::vector<std::string>& names, size_t count) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < count; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > count) out += " and " + std::to_string(names.size() - count) + " more";
  return out;
}

std::string left_alone_text(const ShownReach& reach) {
  std::string text;
  size_t appeared = reach.appeared + (reach.appeared_later.valid() ? reach.appeared_later.get() : 0);
  if (appeared == 1) text = "1 file that appeared since was left alone.";
  if (appeared > 1) text = std::to_string(appeared) + " files that appeared since were left alone.";
  if (!reach.changed.empty()) {
    if (!text.empty()) text += " ";
    text += reach.changed.size() == 1
                ? "Kept " + reach.changed.front() + ": it changed since the list was shown."
                : "Kept " + std::to_string(reach.changed.size()) +
                      " files that changed since the list was shown: " + first_names(reach.changed) + ".";
  }
  return text;
}

std::string nul_separated_paths(const std::vector<std::string>& paths) {
  std::string out;
  size_t size = 0;
  for (const auto& p : paths) size += p.size() + 1;
  out.reserve(size);
  for (const auto& p : paths) {
    out += text_to_bytes(p);
    out += '\0';
  }
  return out;
}

}  // namespace dravelo::git
