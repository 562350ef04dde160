#pragma once
// Whole-file reads and atomic replacement of stored files.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dravelo {

namespace fs = std::filesystem;

// Reads a whole file; errors are the OS text "<description> (os error N)".
Result<std::string> read_file(const fs::path& path);
// Reads a whole file that must be UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> read_text_file(const fs::path& path);

// Replaces `path` atomically: the data goes to a temporary file in the same
// folder, is flushed to disk, then renamed over the target. `mode` applies to
// the new file. Readers see either the old or the new content, never a mix.
Status write_file_atomic(const fs::path& path, std::string_view data, unsigned mode = 0644);

// Keeps an unreadable stored file aside as "<name>.corrupt-<unix seconds>"
// (copied, so the original stays until it is replaced). Returns the new path
// or an empty path when nothing was kept.
fs::path keep_aside(const fs::path& path);

// The error text of a std::filesystem error in the OS form.
std::string fs_error_text(const std::error_code& ec);

}  // namespace dravelo
