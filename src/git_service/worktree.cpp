#include "git_service/worktree.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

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

bool is_folder_following(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string lowercase_ascii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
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

// What is in progress and what is left to do: a clause that follows
// "Cannot <action>: " or, its first letter made a capital, opens a sentence.
std::string operation_clause(const Repo& repo, Operation op) {
  OperationWords w = words_of(op);
  const std::string phrase = w.phrase;
  auto quoted = [](const char* command) { return "\"" + std::string(command) + "\""; };
  if (op == Operation::Bisect)
    return "a bisect is in progress. End it with " + quoted(w.finish) +
           " (in the terminal), which goes back to where it started.";
  if (has_unmerged_files(repo))
    return phrase + " is in progress. Resolve and stage the conflicted files, then finish it with " + quoted(w.finish) +
           ", or abort it with " + quoted(w.abort) + " (in the terminal).";
  std::optional<fs::path> dir = git_dir_of(repo.dir);
  if (op == Operation::Rebase && dir) {
    // Stopped by an "edit" line: the commit it names waits to be changed,
    // and continuing amends it with whatever is staged.
    if (std::optional<std::string> stopped = first_line_of(*dir / "rebase-merge" / "amend")) {
      std::string commit = trim(*stopped).substr(0, 7);
      return "the rebase stopped at commit " + commit +
             " so that it can be edited. Stage your changes and run \"git rebase --continue\", which amends "
             "that commit with them and goes on, or abort the rebase with \"git rebase --abort\" (in the "
             "terminal).";
    }
  }
  bool between_commits = dir && (op == Operation::CherryPick || op == Operation::Revert) &&
                         !exists_no_follow(*dir / (op == Operation::CherryPick ? "CHERRY_PICK_HEAD" : "REVERT_HEAD"));
  if (between_commits) {
    // "--abort" would also undo the commits of the sequence made so far.
    std::string git_command = op == Operation::CherryPick ? "git cherry-pick" : "git revert";
    return phrase + " of several commits is in progress, with commits left to apply. Continue it with " +
           quoted(w.finish) + ", stop it keeping the commits made so far with \"" + git_command +
           " --quit\", or abort it with " + quoted(w.abort) + " (in the terminal).";
  }
  return phrase + " is in progress. Finish it with " + quoted(w.finish) + ", or abort it with " + quoted(w.abort) +
         " (in the terminal).";
}

Error operation_error(const Repo& repo, Operation op, const std::string& action) {
  return err("Cannot " + action + ": " + operation_clause(repo, op));
}

// What a folder's ".git" is, judged as Git judges a repository folder when
// it looks for one: HEAD naming a branch under refs/ or holding a commit
// id, an objects and a refs folder (in the common folder of a linked working
// tree). Git passes over a ".git" that fails this and goes on to the
// folders above, so such a folder inside another repository would have every
// command act on the outer one.
struct GitFolderLook {
  enum Kind {
    Absent,   // no ".git" at all
    Sound,    // Git takes it, and nothing in its settings moves the working tree
    Damaged,  // Git will not take it: `reason` says why
    Unusual,  // sound, but its configuration sets core.worktree or core.bare
  } kind = Absent;
  std::string reason;
  fs::path git_dir;  // the repository folder it is or names
};

bool is_hex_id(std::string_view text) {
  if (text.size() < 40) return false;
  for (size_t i = 0; i < 40; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Why HEAD would not do ("is empty"), or nothing when it names a branch or
// a commit.
std::optional<std::string> head_fault(const fs::path& head) {
  struct stat st;
  if (::lstat(head.c_str(), &st) != 0) return std::string("is missing");
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path target = fs::read_symlink(head, ec);
    if (!ec && starts_with(target.string(), "refs/")) return std::nullopt;
    return std::string("is a link that names no branch");
  }
  auto text = read_file(head, 256);
  if (!text.ok()) return std::string("cannot be read");
  if (text->empty()) return std::string("is empty");
  std::string_view rest = *text;
  if (starts_with(rest, "ref:")) {
    rest.remove_prefix(4);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    if (starts_with(rest, "refs/")) return std::nullopt;
  }
  if (is_hex_id(rest)) return std::nullopt;
  return std::string("names neither a branch nor a commit");
}

bool searchable_folder(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0 && is_folder_following(path); }

// Whether a configuration file of the repository sets core.worktree, or
// core.bare to true. Read simply: a section header, then "key = value"
// lines (a header may share its line with a key).
bool moves_working_tree(const fs::path& config) {
  auto text = read_file(config, 1 << 20);
  if (!text.ok()) return false;
  std::string section;
  for (const std::string& line : split_lines(*text)) {
    std::string rest = trim(line);
    if (starts_with(rest, "[")) {
      size_t end = rest.find(']');
      if (end == std::string::npos) continue;
      std::string header = rest.substr(1, end - 1);
      section = lowercase_ascii(trim(header.substr(0, header.find_first_of(" \t\"."))));
      rest = trim(rest.substr(end + 1));
    }
    if (section != "core" || rest.empty() || rest[0] == '#' || rest[0] == ';') continue;
    size_t eq = rest.find('=');
    std::string key = lowercase_ascii(trim(rest.substr(0, eq)));
    std::string value = eq == std::string::npos ? "true" : lowercase_ascii(trim(rest.substr(eq + 1)));
    if (key == "worktree") return true;
    if (key == "bare" && (value == "true" || value == "yes" || value == "on" || value == "1")) return true;
  }
  return false;
}

GitFolderLook look_at_git_folder(const fs::path& worktree) {
  fs::path dot_git = worktree / ".git";
  GitFolderLook look;
  if (!exists_no_follow(dot_git)) return look;
  look.kind = GitFolderLook::Damaged;
  look.git_dir = dot_git;
  fs::path& git_dir = look.git_dir;
  // How the reason names a path inside it.
  auto where = [&](const fs::path& path) {
    return starts_with(path.string(), dot_git.string()) ? ".git" + path.string().substr(dot_git.string().size())
                                                        : path.string();
  };
  std::error_code ec;
  if (!is_folder_following(dot_git)) {
    // A linked working tree or a submodule: a file "gitdir: <path>".
    std::optional<fs::path> named = git_dir_of(worktree);
    if (!named) {
      look.reason = ".git is neither a folder nor a file naming one (\"gitdir: <path>\")";
      return look;
    }
    if (!is_folder_following(*named)) {
      look.reason = ".git names " + named->string() + ", which is not a folder";
      return look;
    }
    git_dir = *named;
  } else if (fs::is_empty(dot_git, ec) && !ec) {
    look.reason = ".git is an empty folder";
    return look;
  }
  if (auto fault = head_fault(git_dir / "HEAD")) {
    look.reason = where(git_dir / "HEAD") + " " + *fault;
    return look;
  }
  fs::path common = git_dir;
  if (auto named = read_file(git_dir / "commondir", 64 * 1024); named.ok()) {
    fs::path path = trim(*named);
    common = path.is_absolute() ? path : git_dir / path;
  }
  for (const char* part : {"objects", "refs"}) {
    if (!searchable_folder(common / part)) {
      look.reason = where(common) + " has no " + part + " folder";
      return look;
    }
  }
  bool unusual = moves_working_tree(common / "config") || moves_working_tree(git_dir / "config.worktree");
  look.kind = unusual ? GitFolderLook::Unusual : GitFolderLook::Sound;
  return look;
}

}  // namespace

Status check_worktree_root(GitContext& git, const fs::path& dir, bool always_ask) {
  // The usual case costs a few file reads and no Git run: a sound ".git"
  // here is the one Git works in.
  GitFolderLook look = look_at_git_folder(dir);
  if (!always_ask && look.kind == GitFolderLook::Sound) return ok_status();
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(git,
                                                  {"rev-parse", "--is-bare-repository", "--is-inside-git-dir",
                                                   "--absolute-git-dir", "--show-toplevel"},
                                                  dir, kQuery));
  std::vector<std::string> lines = split_lines(out.text());
  auto answer = [&](size_t i) { return i < lines.size() ? trim(lines[i]) : std::string(); };
  std::string used_git_dir = answer(2);
  // Git went past this folder's damaged ".git" (to a repository above it,
  // or to none): whatever it found is not this repository.
  bool git_uses_it = !used_git_dir.empty() && look.kind != GitFolderLook::Absent &&
                     same_folder(text_to_bytes(used_git_dir), look.git_dir);
  if (look.kind == GitFolderLook::Damaged && !git_uses_it) {
    std::string outer = out.ok() && answer(1) != "true" ? answer(3) : std::string();
    return err("The Git folder of " + dir.string() + " is damaged (" + look.reason + "), so Git does not use it" +
               (outer.empty() ? std::string() : " and would work in the repository at " + outer + " instead") +
               ". Nothing was done. Repair it, or clone the repository again.");
  }
  if (answer(0) == "true")
    return err(dir.string() + " is a bare repository: it has no working tree to show. Open a clone of it instead.");
  // A repository's own ".git" folder, or one inside it, holds no working tree.
  if (answer(1) == "true" || (!out.ok() && classify_git_failure(out) == ErrorKind::NotRepository))
    return err("Not a Git repository: " + dir.string(), ErrorKind::NotRepository);
  if (!out.ok()) return git_failure(out, true);
  std::string top = answer(3);
  if (!top.empty() && !same_folder(text_to_bytes(top), dir)) {
    // This folder's own repository, set to keep its working tree elsewhere
    // (core.worktree): what Git would read and write is not what is shown.
    if (git_uses_it)
      return err("The repository in " + dir.string() + " keeps its working tree in " + top +
                 " (core.worktree), not in this folder, which is not supported here. Open it in the terminal, or "
                 "remove the setting (git config --unset core.worktree).");
    return err("This folder is inside the Git repository at " + top + ". Open " + top + " instead.");
  }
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

fs::path common_git_dir(const fs::path& git_dir) {
  fs::path common = git_dir;
  if (auto named = read_file(git_dir / "commondir", 64 * 1024); named.ok()) {
    fs::path path = trim(*named);
    common = path.is_absolute() ? path : git_dir / path;
  }
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(common, ec);
  return ec ? common.lexically_normal() : canonical;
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

std::string operation_state_text(const Repo& repo, Operation op) {
  std::string text = operation_clause(repo, op);
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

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

Status refuse_rewrite_during_operation(const Repo& repo, const std::string& action) {
  DRAVELO_TRY(refuse_commit_during_operation(repo));
  if (auto op = operation_in_progress(repo.dir)) return operation_error(repo, *op, action);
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
