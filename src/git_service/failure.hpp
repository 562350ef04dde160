#pragma once
// What a failed Git run means: its kind and its error text. The one place
// where Git's messages are matched: only runs made with
// GitRunOptions::c_locale are classified, so a kind never depends on the
// user's language; the text the user sees is Git's own, in that language.
#include <filesystem>
#include <string>
#include <vector>

#include "git_service/git_runner.hpp"
#include "support/result.hpp"

namespace dravelo {

// The kind of a failed run made in the C locale; Other for a run that did not
// fail, one made in the user's language, or a failure of no known kind.
ErrorKind classify_git_failure(const GitOutput& out);

// The error text of a failed Git child: its error output (trimmed or whole);
// when that is blank, what it reported on standard output; when both are
// blank, its exit status.
std::string failure_text(const GitOutput& out, bool trimmed);

// The error text of a run that may stop half-way with a report on standard
// output (a merge, cherry-pick, revert or stash pop that meets conflicts):
// that report, whose CONFLICT lines name the files, then the error output.
// Progress meters are dropped.
std::string report_failure_text(const GitOutput& out, bool trimmed);

// The error of a write into the repository folder (the folder of `file`)
// that failed with `errnum`: the file named with the OS text, and for a
// folder the user may not write in (permissions, a read-only file system) a
// sentence that says so.
std::string repository_write_failure_text(const std::filesystem::path& file, int errnum);

// The error of a failed run: failure_text (trimmed or whole) with its kind.
Error git_failure(const GitOutput& out, bool trimmed = true);
// The same with report_failure_text.
Error git_report_failure(const GitOutput& out, bool trimmed = true);

// Runs Git; a non-zero exit becomes git_failure, trimmed.
Result<GitOutput> run_checked(GitContext& git, std::vector<std::string> args, const std::filesystem::path& cwd,
                              const GitRunOptions& options = {});
// The same, with the error output kept whole (a final line break included).
Result<GitOutput> run_checked_untrimmed(GitContext& git, std::vector<std::string> args,
                                        const std::filesystem::path& cwd, const GitRunOptions& options = {});

}  // namespace dravelo
