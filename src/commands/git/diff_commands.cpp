// git_diff, git_show and git_blob_content: patches and file content for the
// diff and file views.
#include <fcntl.h>
#include <sys/stat.h>

#include "commands/git/git_command.hpp"
#include "commands/git/patch_bound.hpp"
#include "git_service/diff.hpp"
#include "git_service/json_text.hpp"
#include "lib/path_guard.hpp"
#include "lib/repo_open.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace {

// Content larger than this is answered with its size only.
constexpr uint64_t kContentLimit = 10 * 1024 * 1024;

CommandResult diff_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string file = c.args.text("file");
  std::string kind_text = c.args.text("kind");
  bool ignore_whitespace = c.args.opt_bool("ignoreWhitespace").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_ASSIGN_OR_RETURN(DiffKind kind, parse_diff_kind(kind_text));
  DRAVELO_ASSIGN_OR_RETURN(FilePatch patch, git_diff_file(state.git_path_cache, repo, file, kind, ignore_whitespace));
  return bounded_patch_json(patch);
}

CommandResult show_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string sha = c.args.text("sha");
  std::optional<std::string> file = c.args.opt_text("file");
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  DRAVELO_TRY(validate_commit_sha(sha));
  // The empty format leaves only the commit's patch.
  // A merge commit shows what it brought in: its changes against its first
  // parent (Git's default combined form is empty for a clean merge).
  std::vector<std::string> args{"show", "--format=", "--diff-merges=first-parent", sha};
  if (file) {
    DRAVELO_ASSIGN_OR_RETURN(std::string relative, validate_repo_relative_path(*file));
    append_paths(args, {relative});
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(state.git_path_cache, std::move(args), repo, kQuery));
  if (out.status != 0 && out.status != 1) return err(failure_text(out, true));
  FilePatch patch;
  patch.patch = is_valid_utf8_fast(out.out) ? std::move(out.out) : out.text();
  patch.is_binary = is_binary_patch(patch.patch);
  return bounded_patch_json(patch);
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
  auto fd = open_in_repo_folder(*root, trim(file), O_RDONLY | O_NONBLOCK | O_NOCTTY, kMissing);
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

// A decimal size as "cat-file -s" prints it; a leading "+" is accepted.
std::optional<uint64_t> parse_size(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_valid_blob_file(std::string_view file) {
  if (file.empty() || file[0] == '/') return false;
  for (const auto& part : split(file, '/'))
    if (part == "..") return false;
  return true;
}

// The committed ("HEAD") or staged (":0") version, read through Git.
CommandResult revision_blob(GitPathCache& cache, const std::string& path, const std::string& file,
                            const std::string& rev) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path repo, repo_folder(path));
  if (rev != "HEAD" && rev != ":0") return err("Unsupported rev");
  if (!is_valid_blob_file(file)) return err("Invalid file path");
  std::string object = rev + ":" + file;
  DRAVELO_ASSIGN_OR_RETURN(GitOutput sized, run_git(cache, {"cat-file", "-s", object}, repo));
  std::optional<uint64_t> size;
  if (sized.ok()) size = parse_size(sized.trimmed_text());
  if (size && *size > kContentLimit) return blob_answer(std::nullopt, size);
  DRAVELO_ASSIGN_OR_RETURN(GitOutput shown, run_git(cache, {"show", object}, repo));
  if (!shown.ok()) return blob_answer(std::nullopt, size);
  uint64_t length = size ? *size : static_cast<uint64_t>(shown.out.size());
  return blob_answer(shown.out, length);
}

CommandResult blob_content_command(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string file = c.args.text("file");
  std::string rev = c.args.text("rev");
  if (rev == "worktree") return worktree_blob(path, file);
  return revision_blob(state.git_path_cache, path, file, rev);
}

}  // namespace

void register_diff_commands(CommandTable& table) {
  table.add("git_show", Shape::Inline, show_command);
  table.add("git_diff", Shape::Sync, diff_command);
  table.add("git_blob_content", Shape::Sync, blob_content_command);
}

}  // namespace dravelo::git
