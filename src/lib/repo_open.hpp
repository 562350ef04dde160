#pragma once
// Opening the files of a repository, named by the repository folder and a
// path relative to it, so that the file opened is always one inside the
// repository: even when links are swapped in while the path is resolved.
#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/result.hpp"

namespace dravelo {

// The repository folder, opened once; files below it are opened from it.
struct RepoFolder {
  UniqueFd fd;
  std::filesystem::path real;  // where it is, links resolved
};

// Opens the repository folder the user named (a link naming it is followed:
// the user chose it). Fails with `missing` when there is no such folder, and
// with "Path is in a blocked system directory" when it is the root of the
// file system or lies in a blocked system folder.
Result<RepoFolder> open_repo_folder(const std::string& repo_path, const char* missing);

// Opens `relative` inside the repository without leaving it: the open
// itself resolves the path from the repository folder and refuses every step
// out of it. A link inside the repository whose target is written as an
// absolute path is followed only to where it leads now, only when that is
// inside, and only with no further links on the way. The opened file's real
// place must not be in a blocked system folder ("Path is in a blocked system
// directory"). A step out fails with "Path escapes repository root"; nothing
// there to open fails with `missing`. `flags` are open(2) flags. `relative`
// is text: the bytes it carries (text_to_bytes) name the file.
Result<UniqueFd> open_in_repo_folder(const RepoFolder& root, const std::string& relative, int flags,
                                     const char* missing);

// Whether `path` is `root` or lies below it, compared part by part.
bool path_lies_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace dravelo
