#include "git_service/diff.hpp"

#include "git_service/git_runner.hpp"
#include "git_service/json_text.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

// The empty side of the diff of an untracked file.
constexpr const char* kNullDevice = "/dev/null";

}  // namespace

Result<DiffKind> parse_diff_kind(std::string_view text) {
  if (text == "staged") return DiffKind::Staged;
  if (text == "unstaged") return DiffKind::Unstaged;
  if (text == "untracked") return DiffKind::Untracked;
  return err("Unknown diff kind: " + std::string(text));
}

Result<FilePatch> git_diff_file(GitPathCache& cache, const std::filesystem::path& repo, std::string_view file,
                                DiffKind kind, bool ignore_whitespace) {
  std::vector<std::string> args{"diff"};
  if (ignore_whitespace) {
    args.emplace_back("-w");
    args.emplace_back("--ignore-cr-at-eol");
  }
  switch (kind) {
    case DiffKind::Staged:
      args.insert(args.end(), {"--cached", "--", std::string(file)});
      break;
    case DiffKind::Unstaged:
      args.insert(args.end(), {"--", std::string(file)});
      break;
    case DiffKind::Untracked: {
      // The file must lie inside the repository; the diff then runs there
      // with the relative name, so the patch reads "b/<file>" like any other.
      std::string relative = trim(file);
      DRAVELO_TRY(resolve_repo_path(repo.string(), relative));
      args.insert(args.end(), {"--no-index", "--", kNullDevice, relative});
      break;
    }
  }
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(cache, std::move(args), repo));
  // 0: no difference; 1: differences. Anything else (or a signal) failed.
  if (out.status != 0 && out.status != 1) return err(out.error_text());
  // A no-index diff that could not read its input (a folder, an unreadable
  // file) also exits with 1, but prints nothing on stdout: that is an error.
  if (out.status == 1 && out.out.empty() && !out.error_text().empty()) return err(out.error_text());
  FilePatch patch;
  // Patches are large: keep Git's bytes when they are valid UTF-8 already.
  patch.patch = is_valid_utf8_fast(out.out) ? std::move(out.out) : out.text();
  patch.is_binary = patch.patch.find("Binary files") != std::string::npos;
  return patch;
}

ojson to_json(const FilePatch& patch) {
  ojson j = ojson::object();
  j["patch"] = patch.patch;
  j["isBinary"] = patch.is_binary;
  return j;
}

JsonText to_json_text(const FilePatch& patch) {
  std::string text = "{\"patch\":";
  append_json_string(text, patch.patch);
  text += patch.is_binary ? ",\"isBinary\":true}" : ",\"isBinary\":false}";
  return JsonText::raw(std::move(text));
}

}  // namespace dravelo
