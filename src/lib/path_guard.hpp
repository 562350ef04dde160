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

// Refuses ".." anywhere ("Path must not contain .. segments") and paths in
// system folders ("Path is in a blocked system directory"): the Windows
// folders anywhere in the text, and the Linux system trees as prefixes of an
// absolute path. Returns the caller's text unchanged otherwise.
Result<std::string> validate_user_path(std::string_view path);

// No path: the process's current folder (not guarded). A path: as above.
Result<std::filesystem::path> resolve_optional_path(const std::optional<std::string>& path);

// A file argument handed to Git after "--": must be relative, free of ".."
// components and of drive/UNC/root forms.
Status validate_repo_relative_path(std::string_view path);

// A commit id: at least 4 ASCII hex digits ("Invalid commit SHA").
Status validate_commit_sha(std::string_view sha);

// Joins a relative path onto a repository folder and keeps the result inside
// it: refuses absolute and drive forms and ".." parts, and a final symbolic
// link that points outside the repository.
Result<std::filesystem::path> resolve_repo_path(const std::filesystem::path& repo,
                                                std::string_view relative);

}  // namespace dravelo
