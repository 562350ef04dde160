#pragma once
// Guards for path arguments that reach the disk or a child process.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dravelo {

// Rebuilds a path from its Windows-style components joined with "\":
// "/" becomes "\", doubled separators collapse, inner "." parts and a
// trailing separator disappear. Pure text; works for both path forms.
std::string rebuild_path_components(std::string_view path);

// Refuses a ".." component ("Path must not contain .. segments"; a name
// such as "my..repo" passes) and paths in system folders ("Path is in a
// blocked system directory"): the Windows folders anywhere in a path written
// the Windows way (drive letter or backslashes), and the Linux system trees
// as prefixes of an absolute path, written so or reached through symbolic
// links (resolved as far as the path exists). Returns the caller's text
// unchanged otherwise.
Result<std::string> validate_user_path(std::string_view path);

// Whether an absolute path, as the file system resolved it, lies in one of
// the Linux system trees that validate_user_path blocks.
bool in_blocked_system_tree(std::string_view resolved_path);

// No path: the process's current folder (not guarded). A path: as above.
Result<std::filesystem::path> resolve_optional_path(const std::optional<std::string>& path);

// A file argument handed to Git after "--": not blank, no NUL, not
// absolute (drive, UNC, device or verbatim forms), no ".." component.
// Returns the name as given: blanks at its ends belong to the name.
Result<std::string> validate_repo_relative_path(std::string_view path);

// A commit id: at least 4 ASCII hex digits ("Invalid commit SHA").
Status validate_commit_sha(std::string_view sha);

// A file name inside a repository as the user gave it: blanks at either end
// are part of the name (" notes.txt" is a file of its own); only a name of
// blanks alone is no name, the repository folder itself.
std::string repo_relative_name(std::string_view relative);

// The repository folder joined with the relative path as repo_relative_name
// reads it (the folder itself when none is given), refused when the repository folder fails the
// user-path guard, when the relative path holds NUL ("Invalid path"), is
// absolute ("Absolute paths are not allowed"), has a ".." part ("Path must
// not contain .. segments"), or leads out of the repository, through a
// symbolic link included, even one whose target does not exist yet ("Path
// escapes repository root"). The relative path is text: the bytes it
// carries (text_to_bytes) name the file.
Result<std::filesystem::path> resolve_repo_path(std::string_view repo_path,
                                                const std::optional<std::string>& relative_path);

// Where a chain of symbolic links ends, resolved as far as it exists;
// nothing for a loop or an unreadable link.
std::optional<std::filesystem::path> final_link_destination(const std::filesystem::path& link);

}  // namespace dravelo
