#include "git_service/worktree.hpp"

#include <sys/stat.h>

#include <fstream>

#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

namespace {

bool exists_no_follow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  fs::path ca = fs::canonical(a, ec);
  if (ec) ca = a.lexically_normal();
  fs::path cb = fs::canonical(b, ec);
  if (ec) cb = b.lexically_normal();
  return ca == cb;
}

// How each operation is spoken of, finished and abandoned.
struct OperationWords {
  const char* name;
  const char* phrase;  // "a rebase"
  const char* finish;  // the command that completes it once the conflicts are resolved and staged
  const char* abort;
};

OperationWords words_of(Operation op) {
  switch (op) {
    case Operation::Rebase: return {"rebase", "a rebase", "git rebase --continue", "git rebase --abort"};
    case Operation::Merge: return {"merge", "a merge", "git commit", "git merge --abort"};
    case Operation::CherryPick:
      return {"cherry-pick", "a cherry-pick", "git cherry-pick --continue", "git cherry-pick --abort"};
    case Operation::Revert: return {"revert", "a revert", "git revert --continue", "git revert --abort"};
    case Operation::ApplyMailbox: return {"am", "a patch series (git am)", "git am --continue", "git am --abort"};
    case Operation::Bisect: return {"bisect", "a bisect", "git bisect reset", "git bisect reset"};
  }
  return {"", "", "", ""};
}

// The first line of a file, without its line end; nothing when it cannot be
// read. Only the start is read: a sequence's list may be long.
std::optional<std::string> first_line_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A cherry-pick or revert of several commits that Git still has commits of
// to apply: its list ("sequencer/todo") starts with the commit it stopped at,
// and Git keeps it until the last one is made or the sequence is abandoned.
std::optional<Operation> pending_sequence(const fs::path& git_dir) {
  std::optional<std::string> line = first_line_of(git_dir / "sequencer" / "todo");
  if (!line) return std::nullopt;
  std::string_view command = std::string_view(*line).substr(0, line->find(' '));
  if (command == "pick" || command == "p") return Operation::CherryPick;
  if (command == "revert") return Operation::Revert;
  return std::nullopt;
}

// Whether any file of the index is unmerged (a conflict not yet resolved and
// staged). A failed query counts as none: the refusal stands either way, only
// its advice differs.
bool has_unmerged_files(const Repo& repo) {
  auto out = run_git(repo.git, {"ls-files", "--unmerged", "-z"}, repo.dir, kQuery);
  return out.ok() && out->ok() && !out->out.empty();
}

Error operation_error(const Repo& repo, Operation op, const std::string& action) {
  OperationWords w = words_of(op);
  std::string refused = "Cannot " + action + ": ";
  auto quoted = [](const char* command) { return "\"" + std::string(command) + "\""; };
  if (op == Operation::Bisect)
    return err(refused + "a bisect is in progress. End it with " + quoted(w.finish) +
               " (in the terminal), which goes back to where it started.");
  if (has_unmerged_files(repo))
    return err(refused + w.phrase + " is in progress. Resolve and stage the conflicted files, then finish it with " +
               quoted(w.finish) + ", or abort it with " + quoted(w.abort) + " (in the terminal).");
  std::optional<fs::path> dir = git_dir_of(repo.dir);
  if (op == Operation::Rebase && dir) {
    // Stopped by an "edit" line: the commit it names waits to be changed,
    // and continuing amends it with whatever is staged.
    if (std::optional<std::string> stopped = first_line_of(*dir / "rebase-merge" / "amend")) {
      std::string commit = trim(*stopped).substr(0, 7);
      return err(refused + "the rebase stopped at commit " + commit +
                 " so that it can be edited. Stage your changes and run \"git rebase --continue\", which amends "
                 "that commit with them and goes on, or abort the rebase with \"git rebase --abort\" (in the "
                 "terminal).");
    }
  }
  bool between_commits = dir && (op == Operation::CherryPick || op == Operation::Revert) &&
                         !exists_no_follow(*dir / (op == Operation::CherryPick ? "CHERRY_PICK_HEAD" : "REVERT_HEAD"));
  if (between_commits) {
    // "--abort" would also undo the commits of the sequence made so far.
    std::string git_command = op == Operation::CherryPick ? "git cherry-pick" : "git revert";
    return err(refused + w.phrase +
               " of several commits is in progress, with commits left to apply. Continue it with " + quoted(w.finish) +
               ", stop it keeping the commits made so far with \"" + git_command + " --quit\", or abort it with " +
               quoted(w.abort) + " (in the terminal).");
  }
  return err(refused + w.phrase + " is in progress. Finish it with " + quoted(w.finish) + ", or abort it with " +
             quoted(w.abort) + " (in the terminal).");
}

}  // namespace

Status check_worktree_root(GitContext& git, const fs::path& dir, bool always_ask) {
  if (!always_ask && exists_no_follow(dir / ".git")) return ok_status();
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_git(git, {"rev-parse", "--is-bare-repository", "--is-inside-git-dir", "--show-toplevel"}, dir, kQuery));
  std::vector<std::string> lines = split_lines(out.text());
  auto answer = [&](size_t i) { return i < lines.size() ? trim(lines[i]) : std::string(); };
  if (answer(0) == "true")
    return err(dir.string() + " is a bare repository: it has no working tree to show. Open a clone of it instead.");
  // A repository's own ".git" folder, or one inside it, holds no working tree.
  if (answer(1) == "true" || (!out.ok() && classify_git_failure(out) == ErrorKind::NotRepository))
    return err("Not a Git repository: " + dir.string(), ErrorKind::NotRepository);
  if (!out.ok()) return git_failure(out, true);
  std::string top = answer(2);
  if (!top.empty() && !same_folder(text_to_bytes(top), dir))
    return err("This folder is inside the Git repository at " + top + ". Open " + top + " instead.");
  return ok_status();
}

std::optional<fs::path> git_dir_of(const fs::path& worktree) {
  fs::path dot_git = worktree / ".git";
  if (is_folder(dot_git)) return dot_git;
  // A linked working tree or a submodule: ".git" is a file "gitdir: <path>".
  auto text = read_file(dot_git, 64 * 1024);
  if (!text.ok()) return std::nullopt;
  std::string line = trim(text->substr(0, text->find('\n')));
  if (!starts_with(line, "gitdir:")) return std::nullopt;
  fs::path named = trim(std::string_view(line).substr(7));
  return named.is_absolute() ? named : worktree / named;
}

std::optional<Operation> operation_in_progress(const fs::path& worktree) {
  std::optional<fs::path> dir = git_dir_of(worktree);
  if (!dir) return std::nullopt;
  if (exists_no_follow(*dir / "rebase-merge")) return Operation::Rebase;
  if (exists_no_follow(*dir / "rebase-apply"))
    return exists_no_follow(*dir / "rebase-apply" / "applying") ? Operation::ApplyMailbox : Operation::Rebase;
  if (exists_no_follow(*dir / "MERGE_HEAD")) return Operation::Merge;
  if (exists_no_follow(*dir / "CHERRY_PICK_HEAD")) return Operation::CherryPick;
  if (exists_no_follow(*dir / "REVERT_HEAD")) return Operation::Revert;
  if (auto sequence = pending_sequence(*dir)) return sequence;
  if (exists_no_follow(*dir / "BISECT_LOG")) return Operation::Bisect;
  return std::nullopt;
}

const char* operation_name(Operation op) { return words_of(op).name; }

Status refuse_during_operation(const Repo& repo, const std::string& action) {
  if (auto op = operation_in_progress(repo.dir)) return operation_error(repo, *op, action);
  return ok_status();
}

Status refuse_commit_during_operation(const Repo& repo) {
  auto op = operation_in_progress(repo.dir);
  if (op && (*op == Operation::Rebase || *op == Operation::ApplyMailbox || *op == Operation::Bisect))
    return operation_error(repo, *op, "commit");
  return ok_status();
}

Result<bool> head_is_unborn(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput head,
                           run_git(repo.git, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}, repo.dir, kQuery));
  if (head.ok()) return false;
  // HEAD names a branch that does not exist yet; a repository Git cannot
  // read fails this too and so is not taken for an empty one.
  DRAVELO_ASSIGN_OR_RETURN(GitOutput branch, run_git(repo.git, {"symbolic-ref", "--quiet", "HEAD"}, repo.dir, kQuery));
  return branch.ok();
}

bool is_nested_repository(const fs::path& worktree, std::string_view path) {
  std::string relative(path);
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  if (trim(relative).empty()) return false;
  std::string name = text_to_bytes(relative);
  return is_folder(worktree / name) && exists_no_follow(worktree / name / ".git");
}

std::vector<std::string> embedded_repositories_added(const GitOutput& add) {
  constexpr std::string_view kWarning = "warning: adding embedded git repository: ";
  std::vector<std::string> found;
  for (const auto& line : split_lines(add.raw_error_text()))
    if (starts_with(line, kWarning)) found.push_back(line.substr(kWarning.size()));
  return found;
}

Error nested_repository_error(std::string_view path, std::string_view what) {
  std::string name(path);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return err(std::string(what) + ": '" + name +
             "' is a separate Git repository inside this one, not a submodule. Open it on its own, add it as a "
             "submodule (git submodule add <url> " +
             name + "), or list it in .gitignore.");
}

}  // namespace dravelo::git
