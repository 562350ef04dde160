#pragma once
// Shared pieces of the git family's command bodies.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/git_runner.hpp"
#include "lib/router.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

// The repository folder of a command: `path` through validate_user_path.
Result<fs::path> repo_folder(std::string_view path);

// The error text of a failed Git child: its error output (trimmed or whole);
// when that is blank, what it reported on standard output; when both are
// blank, its exit status.
std::string failure_text(const GitOutput& out, bool trimmed);

// The error text of a run that may stop half-way with a report on standard
// output (a merge, cherry-pick, revert or stash pop that meets conflicts):
// that report, whose CONFLICT lines name the files, then the error output.
// Progress meters are dropped.
std::string report_failure_text(const GitOutput& out, bool trimmed);

// Runs Git; a non-zero exit becomes Git's error output, trimmed.
Result<GitOutput> run_checked(GitPathCache& cache, std::vector<std::string> args, const fs::path& cwd,
                              const GitRunOptions& options = {});
// The same, with the error output kept whole (a final line break included).
Result<GitOutput> run_checked_untrimmed(GitPathCache& cache, std::vector<std::string> args, const fs::path& cwd,
                                        const GitRunOptions& options = {});

// The read-only query options: C locale, no optional locks.
inline constexpr GitRunOptions kQuery{.c_locale = true, .read_only = true, .network = false};

// The paths behind status entries, in order: a rename or copy entry
// ("old -> new") stands for both paths, unless a file of that whole name
// exists in `repo`.
std::vector<std::string> expand_entries(const fs::path& repo, const std::vector<std::string>& entries);

// "--" and each path as a literal pathspec, appended to `args`.
void append_paths(std::vector<std::string>& args, const std::vector<std::string>& paths);

// The unmerged paths of the index, each once, in index order.
Result<std::vector<std::string>> unmerged_paths(GitPathCache& cache, const fs::path& repo);


// A value that Git would read as an option ("-x", "--flag") is refused with
// `message`.
Status refuse_option_like(std::string_view value, const char* message);

// The answer of git_log from `git log --graph` output in the format above:
// {"entries": [{sha, subject, author, date, graph, graphExtra}...]}.
JsonText parse_log_output(std::string_view text);

// A branch that clean-up never offers and delete refuses: the current branch
// (when there is one) and "main", "master", "head" in any ASCII case.
bool is_protected_branch(std::string_view name, std::string_view current);

// Appends `values` to `args`.
void append(std::vector<std::string>& args, const std::vector<std::string>& values);

// How many callers wait on the fetch of `repo` that is running (0 when none
// runs). A fetch asked for while the same fetch runs joins it.
size_t fetch_joiners(const fs::path& repo);

// Registration of each group of commands.
void register_status_commands(CommandTable& table);
void register_diff_commands(CommandTable& table);
void register_staging_commands(CommandTable& table);
void register_commit_commands(CommandTable& table);
void register_log_commands(CommandTable& table);
void register_branch_commands(CommandTable& table);
void register_remote_commands(CommandTable& table);
void register_tag_commands(CommandTable& table);
void register_stash_commands(CommandTable& table);
void register_ignore_template_commands(CommandTable& table);

}  // namespace dravelo::git
