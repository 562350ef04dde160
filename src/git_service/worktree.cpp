#include "git_service/worktree.hpp"

#include <sys/stat.h>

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
  }
  return {"", "", "", ""};
}

Error operation_error(Operation op, const std::string& action) {
  OperationWords w = words_of(op);
  return err("Cannot " + action + ": " + w.phrase +
             " is in progress. Resolve and stage the conflicted files, then finish it with \"" + w.finish +
             "\", or abort it with \"" + w.abort + "\" (in the terminal).");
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
  return std::nullopt;
}

const char* operation_name(Operation op) { return words_of(op).name; }

Status refuse_during_operation(const Repo& repo, const std::string& action) {
  if (auto op = operation_in_progress(repo.dir)) return operation_error(*op, action);
  return ok_status();
}

Status refuse_commit_during_rebase(const Repo& repo) {
  auto op = operation_in_progress(repo.dir);
  if (op && (*op == Operation::Rebase || *op == Operation::ApplyMailbox)) return operation_error(*op, "commit");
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
  std::string relative = trim(path);
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  if (relative.empty()) return false;
  std::string name = text_to_bytes(relative);
  return is_folder(worktree / name) && exists_no_follow(worktree / name / ".git");
}

Error nested_repository_error(std::string_view path, std::string_view what) {
  std::string name = trim(path);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return err(std::string(what) + ": '" + name +
             "' is a separate Git repository inside this one, not a submodule. Open it on its own, add it as a "
             "submodule (git submodule add <url> " +
             name + "), or list it in .gitignore.");
}

}  // namespace dravelo::git
