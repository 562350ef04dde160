// git_diff, git_show and git_blob_content: patches and file content for the
// diff and file views.
#include <fcntl.h>
#include <sys/stat.h>

#include "commands/git/git_command.hpp"
#include "commands/git/patch_bound.hpp"
#include "git_service/diff.hpp"
#include "git_service/history.hpp"
#include "git_service/json_text.hpp"
#include "git_service/worktree.hpp"
#include "lib/path_guard.hpp"
#include "lib/repo_open.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// Content larger than this is answered with its size only.
constexpr uint64_t kContentLimit = 10 * 1024 * 1024;

CommandResult diff_command(Call& c) {
  RepoArgs args(c);
  std::string file = c.args.text("file");
  std::string kind_text = c.args.text("kind");
  bool ignore_whitespace = c.args.opt_bool("ignoreWhitespace").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(DiffKind kind, parse_diff_kind(kind_text));
  // An untracked file is read from disk: it must lie inside the repository.
  if (kind == DiffKind::Untracked) {
    DRAVELO_TRY(resolve_repo_path(repo.dir.string(), file));
    if (is_nested_repository(repo.dir, file)) return nested_repository_error(file, "No diff");
  }
  auto patch = git_diff_file(repo.git, repo.dir, file, kind, ignore_whitespace, kPatchKeptBytes);
  if (!patch.ok()) {
    // Git that will not read the repository falls back to comparing two
    // paths and answers with that mode's usage text: its reason instead.
    DRAVELO_TRY(check_worktree_root(repo.git, repo.dir, true));
    return std::move(patch).take_error();
  }
  return bounded_patch_json(std::move(*patch));
}

CommandResult show_command(Call& c) {
  RepoArgs args(c);
  std::string sha = c.args.text("sha");
  std::optional<std::string> file = c.args.opt_text("file");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_TRY(validate_commit_sha(sha));
  std::optional<std::string> relative;
  if (file) {
    DRAVELO_ASSIGN_OR_RETURN(relative, validate_repo_relative_path(*file));
  }
  DRAVELO_ASSIGN_OR_RETURN(FilePatch patch, git_show_commit(repo.git, repo.dir, sha, relative, kPatchKeptBytes));
  // The page says, before a revert, that a merge is reverted against its
  // first parent.
  DRAVELO_ASSIGN_OR_RETURN(patch.merge, is_merge_commit(repo.git, repo.dir, sha));
  return bounded_patch_json(std::move(patch));
}

JsonText blob_answer(const std::optional<std::string>& bytes, std::optional<uint64_t> size) {
  ojson j = ojson::object();
  j["base64"] = bytes ? ojson(base64_encode(*bytes)) : ojson(nullptr);
  j["sizeBytes"] = size ? ojson(*size) : ojson(nullptr);
  return JsonText(j);
}

// The working-tree version, read from disk. The file is opened from the
// repository folder without leaving it, so a link swapped in after the path
// was checked cannot lead the read outside.
CommandResult worktree_blob(const std::string& path, const std::string& file) {
  constexpr const char* kMissing = "Not a file";
  DRAVELO_TRY(resolve_repo_path(path, file));
  DRAVELO_ASSIGN_OR_RETURN(std::string base, validate_user_path(path));
  auto root = open_repo_folder(base, kMissing);
  if (!root.ok()) {
    if (root.error() == kMissing) return blob_answer(std::nullopt, std::nullopt);
    return err(root.error());
  }
  auto fd = open_in_repo_folder(*root, repo_relative_name(file), O_RDONLY | O_NONBLOCK | O_NOCTTY, kMissing);
  if (!fd.ok()) {
    if (fd.error() == kMissing) return blob_answer(std::nullopt, std::nullopt);
    return err(fd.error());
  }
  struct stat st;
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return blob_answer(std::nullopt, std::nullopt);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kContentLimit) return blob_answer(std::nullopt, size);
  auto bytes = read_descriptor(fd->get(), kContentLimit);
  if (!bytes.ok()) {
    // It grew past the limit while it was read.
    if (bytes.error() == file_too_large_text(kContentLimit)) return blob_answer(std::nullopt, size);
    return err(bytes.error());
  }
  return blob_answer(*bytes, size);
}

bool is_valid_blob_file(std::string_view file) {
  if (file.empty() || file[0] == '/') return false;
  for (const auto& part : split(file, '/'))
    if (part == "..") return false;
  return true;
}

// The committed ("HEAD") or staged (":0") version, read through Git.
CommandResult revision_blob(GitContext& git, const std::string& path, const std::string& file, const std::string& rev) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  if (rev != "HEAD" && rev != ":0") return err("Unsupported rev");
  if (!is_valid_blob_file(file)) return err("Invalid file path");
  DRAVELO_ASSIGN_OR_RETURN(BlobContent blob, git_blob(git, repo, rev + ":" + file, kContentLimit));
  return blob_answer(blob.bytes, blob.size);
}

CommandResult blob_content_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string file = c.args.text("file");
  std::string rev = c.args.text("rev");
  if (rev == "worktree") return worktree_blob(path, file);
  return revision_blob(state.git, path, file, rev);
}

}  // namespace

void register_diff_commands(CommandTable& table) {
  table.add("git_show", Shape::Inline, show_command);
  table.add("git_diff", Shape::Sync, diff_command);
  table.add("git_blob_content", Shape::Sync, blob_content_command);
}

}  // namespace dravelo::git
