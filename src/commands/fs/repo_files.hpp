#pragma once
// Files of a repository for the file tree, the file view and the ignore-file
// editor: listing one folder, reading one file for display, and writing the
// ".gitignore" at the repository root. Every target is named by the
// repository folder and a path relative to it, and kept inside it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/router.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::repo_files {

// Largest part of a file that is read for display.
inline constexpr size_t kReadLimit = 524288;
// A NUL byte within this many leading bytes marks a file as binary.
inline constexpr size_t kBinaryProbe = 8000;

// Names, paths and link texts are carried text (bytes_to_text): a path sent
// back names this entry, whatever bytes its name holds.
struct DirListEntry {
  std::string name;
  std::string path;  // relative to the repository, "/" between parts
  // "dir", "file", "link" (a symbolic link, never followed), or a special file:
  // "fifo", "socket" or "device".
  std::string kind;
  // A link's target as it is written in the link; empty for other kinds.
  std::string target;
};

struct FileContent {
  std::string content;
  bool truncated = false;
  bool binary = false;
  // Whether the bytes read are valid UTF-8, so that `content` shows them exactly.
  bool utf8 = true;
  // Names the bytes read (their size and a hash): a writer that hands it
  // back learns whether the file changed since.
  std::string version;
};

// The version of a file that is not there.
inline constexpr std::string_view kMissingVersion = "none";

// Folders first, then every other kind together, by names with ASCII letters
// folded, byte by byte.
bool compare_dir_list_entries(const DirListEntry& a, const DirListEntry& b);
ojson write_dir_list_entries(const std::vector<DirListEntry>& entries);
ojson write_file_content(const FileContent& content);

Result<std::vector<DirListEntry>> list_dir(std::string_view repo_path, const std::optional<std::string>& relative);
Result<FileContent> read_file(std::string_view repo_path, const std::string& relative);
// Writes the ".gitignore"; with `expected_version`, only when the file on
// disk is still the one read with that version (kMissingVersion: when
// there is still none).
Status write_gitignore(std::string_view repo_path, const std::string& relative, std::string_view content,
                       const std::optional<std::string>& expected_version = std::nullopt);

// What write_gitignore answers when the file changed since it was read.
inline constexpr const char* kChangedOnDisk =
    ".gitignore was changed on disk since it was opened; reload it to see the change before saving";

}  // namespace dravelo::repo_files

namespace dravelo {
CommandResult fs_list_dir(Call& c);
CommandResult fs_read_file(Call& c);
CommandResult fs_write_file(Call& c);
}  // namespace dravelo
