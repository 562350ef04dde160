#include "git_service/staging.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace dravelo::git {

namespace {

// The joined names of a message.
std::string name_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Unstaging something that has no staged change would answer success for a
// command that did nothing; it is refused instead.
Status require_staged_changes(const Repo& repo, const std::vector<std::string>& paths) {
  std::vector<std::string> args{"diff", "--cached", "--quiet", "--no-renames"};
  append_paths(args, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, std::move(args), repo.dir, kQuery));
  if (out.status == 1) return ok_status();
  if (out.status == 0) return err("No staged changes in " + name_list(paths));
  return git_failure(out, true);
}

// The paths among `paths` that the index knows (a folder counts when it
// holds a tracked file).
Result<std::vector<std::string>> tracked_of(const Repo& repo, const std::vector<std::string>& paths) {
  std::vector<std::string> args{"ls-files", "-z"};
  append_paths(args, paths);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_checked(repo.git, std::move(args), repo.dir, kQuery));
  std::vector<std::string> listed = split(out.out, '\0');
  std::vector<std::string> tracked;
  for (const auto& p : paths) {
    std::string folder = p;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const auto& l : listed) {
      if (!l.empty() && (l == p || starts_with(l, folder))) {
        tracked.push_back(p);
        break;
      }
    }
  }
  return tracked;
}

}  // namespace

Status stage_files(const Repo& repo, const std::optional<std::vector<std::string>>& files) {
  std::vector<std::string> args{"add"};
  if (!files || files->empty()) {
    args.emplace_back("-A");
  } else {
    append_paths(args, expand_entries(repo.dir, *files));
  }
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  return ok_status();
}

Status unstage_files(const Repo& repo, const std::vector<std::string>& files) {
  if (files.empty()) return ok_status();
  std::vector<std::string> paths = expand_entries(repo.dir, files);
  DRAVELO_TRY(require_staged_changes(repo, paths));
  std::vector<std::string> args{"reset", "HEAD"};
  append_paths(args, paths);
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  return ok_status();
}

Status restore_files(const Repo& repo, const std::vector<std::string>& files, bool staged) {
  if (files.empty()) return ok_status();
  std::vector<std::string> paths = expand_entries(repo.dir, files);
  if (staged) {
    DRAVELO_TRY(require_staged_changes(repo, paths));
    std::vector<std::string> args{"restore", "--staged"};
    append_paths(args, paths);
    DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
    return ok_status();
  }
  // The working-tree version comes from the index: a path the index does not
  // know (a new file that was just unstaged, the new side of a rename) has
  // nothing to return to and is left as it is. The known ones are restored;
  // the unknown ones are then reported in Git's own words, so the caller can
  // tell "now untracked" from a failure whatever the user's language.
  DRAVELO_ASSIGN_OR_RETURN(std::vector<std::string> tracked, tracked_of(repo, paths));
  if (!tracked.empty()) {
    std::vector<std::string> args{"restore"};
    append_paths(args, tracked);
    DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  }
  for (const auto& p : paths) {
    if (std::find(tracked.begin(), tracked.end(), p) == tracked.end())
      return err("error: pathspec '" + p + "' did not match any file(s) known to git", ErrorKind::NotFound);
  }
  return ok_status();
}

Status restore_all(const Repo& repo, bool staged) {
  std::vector<std::string> args{"restore"};
  if (staged) args.emplace_back("--staged");
  args.emplace_back(".");
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  return ok_status();
}

Status clean_files(const Repo& repo, const std::optional<std::vector<std::string>>& files) {
  std::vector<std::string> args{"clean", "-fd"};
  if (files && !files->empty()) append_paths(args, *files);
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  return ok_status();
}

namespace {

// Runs `git apply` with `args`, the patch on its standard input, and gives its
// outputs and exit code. The patch goes to Git while its outputs are read, so
// neither side can stall on a full pipe; a Git that stops reading early is
// reported.
Result<GitOutput> run_apply(const Repo& repo, std::vector<std::string> args, std::string patch) {
  DRAVELO_ASSIGN_OR_RETURN(std::filesystem::path program, resolve_git_path(repo.git));
  platform::ProcessSpec spec = git_process_spec(program, std::move(args), repo.dir);
  spec.stdin_data = std::move(patch);
  auto run = platform::run_process(spec);
  if (!run.ok()) return err("Failed to run git apply: " + run.error());
  if (run->stdin_broken) return err("Failed to write patch: " + os_error_text(run->stdin_errno));
  GitOutput out;
  out.out = std::move(run->out);
  out.err = std::move(run->err);
  out.status = run->exit_code;
  return out;
}

}  // namespace

Status apply_patch(const Repo& repo, std::string patch, PatchMode mode) {
  std::vector<std::string> args;
  switch (mode) {
    case PatchMode::Stage: args = {"apply", "--cached", "--"}; break;
    case PatchMode::Unstage: args = {"apply", "--cached", "--reverse", "--"}; break;
    case PatchMode::Discard: args = {"apply", "--reverse", "--"}; break;
  }
  if (mode == PatchMode::Discard) {
    // A hunk of the unstaged diff goes from the index to the working tree.
    // Taken back out of the working tree alone, a hunk shown before a commit
    // (or any other change of the index) would still apply there and write
    // the old lines back over committed work. Its old side must still be
    // what the index holds, or nothing is discarded.
    DRAVELO_ASSIGN_OR_RETURN(GitOutput check, run_apply(repo, {"apply", "--cached", "--check", "--"}, patch));
    if (check.status != 0) return err(kStaleHunk);
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput applied, run_apply(repo, std::move(args), std::move(patch)));
  if (applied.status != 0) return git_failure(applied, true);
  return ok_status();
}

}  // namespace dravelo::git
