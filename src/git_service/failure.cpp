/*
 * Turns a finished Git run with a non-zero exit into an error made of a text for the user and a
 * kind for the program. The two are worked out separately from the same GitOutput: the kind by
 * matching English phrases in the raw output, the text by choosing between the two streams and
 * sometimes adding a sentence. The run_checked pair runs Git and applies this in one step, while
 * callers that judge the status themselves build the error through git_failure or
 * git_report_failure.
 */
#include "git_service/failure.hpp"

#include <cerrno>
#include <string>
#include <string_view>

#include "support/text.hpp"

namespace dravelo {

ErrorKind classify_git_failure(const GitOutput& out) {
  if (out.ok() || !out.c_locale) return ErrorKind::Other;
  // Some reports come on standard output ("nothing to commit").
  std::string text = out.err + "\n" + out.out;
  auto has = [&](std::string_view needle) { return text.find(needle) != std::string::npos; };
  if (has("not a git repository")) return ErrorKind::NotRepository;
  if (has("unmerged files") || has("you need to resolve your current index first") || has("unmerged paths"))
    return ErrorKind::Unmerged;
  if (has(".lock': File exists")) return ErrorKind::LockHeld;
  if (has("has no upstream branch") || has("There is no tracking information")) return ErrorKind::NoUpstream;
  // The first match wins, so order matters: "! [rejected] v1 -> v1 (already exists)" must give
  // Rejected here before the broader "already exists" test below sees it.
  if (has("[rejected]") || has("[remote rejected]") || has("failed to push some refs")) return ErrorKind::Rejected;
  if (has("already exists")) return ErrorKind::AlreadyExists;
  if (has("did not match any file(s) known to git") || has("unknown revision") || has("does not exist"))
    return ErrorKind::NotFound;
  if (has("nothing to commit") || has("No local changes to save")) return ErrorKind::NothingToDo;
  return ErrorKind::Other;
}

namespace {

// Whether every line of Git's error output is a warning.
bool only_warnings(std::string_view text) {
  // Blank lines are skipped, so blank text also counts as only warnings; failure_text therefore
  // checks that the text is not blank first.
  for (const std::string& line : split_lines(text))
    if (!trim(line).empty() && !starts_with(line, "warning: ")) return false;
  return true;
}

constexpr std::string_view kNotWritable = " is not writable";

// The same three causes are matched by their English wording in with_unwritable_folder; keep both
// lists in step.
bool is_not_writable_errno(int errnum) { return errnum == EACCES || errnum == EPERM || errnum == EROFS; }

// Git names the lock file it could not create ("Unable to create
// '<path>': Permission denied"); the sentence that says why follows it.
std::string with_unwritable_folder(const GitOutput& out, std::string text) {
  // The phrases below are Git's and the system's English ones, so text in the user's language
  // passes through unchanged.
  if (!out.c_locale) return text;
  constexpr std::string_view kUnable = "Unable to create '";
  size_t at = text.find(kUnable);
  if (at == std::string::npos) return text;
  size_t start = at + kUnable.size();
  size_t end = text.find("': ", start);
  if (end == std::string::npos) return text;
  // Skips the closing quote, colon and blank. This view points into `text`, so it must not be used
  // once `text` is changed below.
  std::string_view reason = std::string_view(text).substr(end + 3);
  if (!starts_with(reason, "Permission denied") && !starts_with(reason, "Read-only file system") &&
      !starts_with(reason, "Operation not permitted"))
    return text;
  // From "Unable to create '/r/.git/index.lock': Permission denied" this takes /r/.git/index.lock,
  // and the sentence names /r/.git as the folder.
  std::filesystem::path file = text.substr(start, end - start);
  std::string sentence = "The repository folder '" + file.parent_path().string() + "'" + std::string(kNotWritable) +
                         ": Git cannot create '" + file.string() + "' there.";
  // Untrimmed text may end in a line break: it is taken off and put back so that the sentence
  // joins without a blank line and the ending stays as it was.
  bool ends_in_newline = !text.empty() && text.back() == '\n';
  if (ends_in_newline) text.pop_back();
  text += "\n" + sentence;
  if (ends_in_newline) text += '\n';
  return text;
}

}  // namespace

std::string repository_write_failure_text(const std::filesystem::path& file, int errnum) {
  std::string text = "Could not create '" + file.string() + "': " + os_error_text(errnum);
  if (!is_not_writable_errno(errnum)) return text;
  return text + ". The repository folder '" + file.parent_path().string() + "'" + std::string(kNotWritable) + ".";
}

std::string failure_text(const GitOutput& out, bool trimmed) {
  // Git's own words would quote the refusing editor command.
  if (out.wanted_editor()) return kEditorRefusedText;
  std::string text = trimmed ? out.error_text() : out.raw_error_text();
  // Some failures are reported on standard output only (a stash that does
  // not apply cleanly): that report is then the error.
  std::string report = as_user_paths(trimmed ? out.trimmed_text() : out.text());
  if (!trim(text).empty()) {
    // Warnings alone do not say why Git failed ("could not open directory"
    // before "nothing to commit"): its report does, and comes first.
    if (only_warnings(text) && !trim(report).empty()) return report + (report.back() == '\n' ? "" : "\n") + text;
    return with_unwritable_folder(out, std::move(text));
  }
  if (!trim(report).empty()) return report;
  return "Git exited with status " + std::to_string(out.status);
}

std::string report_failure_text(const GitOutput& out, bool trimmed) {
  if (out.wanted_editor()) return kEditorRefusedText;
  // Only standard output needs as_user_paths here, since raw_error_text has already applied it.
  // without_progress drops the final line break, which is why separators are added by hand below.
  std::string report = without_progress(as_user_paths(out.text()));
  std::string errors = without_progress(out.raw_error_text());
  std::string text = report;
  if (!text.empty() && !errors.empty()) text += '\n';
  text += errors;
  if (text.empty()) return "Git exited with status " + std::to_string(out.status);
  if (!trimmed) text += '\n';
  return text;
}

Error git_failure(const GitOutput& out, bool trimmed) {
  // The kind comes from Git's raw output, not from the finished text, so sentences added for the
  // user cannot change it.
  return err(failure_text(out, trimmed), classify_git_failure(out));
}

Error git_report_failure(const GitOutput& out, bool trimmed) {
  return err(report_failure_text(out, trimmed), classify_git_failure(out));
}

Result<GitOutput> run_checked(GitContext& git, std::vector<std::string> args, const std::filesystem::path& cwd,
                              const GitRunOptions& options) {
  // Failures of run_git itself, such as a stopped or stalled run, return here with their own kind.
  // For a non-zero exit the kind is Other unless options.c_locale is set.
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(git, std::move(args), cwd, options));
  if (!out.ok()) return git_failure(out, true);
  return out;
}

Result<GitOutput> run_checked_untrimmed(GitContext& git, std::vector<std::string> args,
                                        const std::filesystem::path& cwd, const GitRunOptions& options) {
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(git, std::move(args), cwd, options));
  if (!out.ok()) return git_failure(out, false);
  return out;
}

}  // namespace dravelo
