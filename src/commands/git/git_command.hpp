#pragma once
// Shared pieces of the git family's command bodies. A body decodes its
// arguments, calls the Git layer (git_service/) and shapes the answer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/repo.hpp"
#include "git_service/shown_rows.hpp"
#include "lib/router.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

// The repository folder of a command: `path` through validate_user_path.
Result<fs::path> repo_folder(std::string_view path);

// The opening every command on one repository shares: the Git layer's
// context, then the `path` argument. The command decodes its other
// arguments after it, in order, and then opens the repository, which guards
// the path; so decoding errors come first, as the router's convention asks.
class RepoArgs {
 public:
  explicit RepoArgs(Call& c);
  // The repository: `path` through validate_user_path, which must be the
  // top folder of a working tree (check_worktree_root).
  Result<Repo> open() const;
  // The guarded folder, whatever it holds.
  Result<Repo> open_folder() const;

 private:
  GitContext& git_;
  std::string path_;
};

// A value that Git would read as an option ("-x", "--flag") is refused with
// `message`.
Status refuse_option_like(std::string_view value, const char* message);

// A command's answer with what Git and its hooks printed on success
// (printed_text) as "output", when they printed anything: hints, warnings
// and hooks' words the user would have seen in a terminal. Credentials in
// addresses and anything shaped like a token are redacted.
JsonText with_printed(json answer, const std::string& printed);

// "shown" and "listedAt": the rows an action on a whole list was decided on
// and the time the list was read (the status answer's "listedAt").
class ShownArgs {
 public:
  explicit ShownArgs(Call& c);
  bool given() const { return rows_.has_value(); }
  // What the rows reach now (reach_of_shown). "shown" without "listedAt"
  // is refused: a folder row could not be told from what was written in it
  // since.
  Result<ShownReach> reach(const Repo& repo, ShownLists lists, WhenChanged when_changed) const;

 private:
  std::optional<std::vector<std::string>> rows_;
  std::optional<std::string> listed_at_;
};

// Adds "leftAlone" (left_alone_text) to `answer` when the rows left anything
// alone.
void add_left_alone(json& answer, const ShownReach& reach);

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
