#pragma once
// Replacement of the user's stored files (settings.json, repos.json) so that
// nothing the user stored is ever lost: a stored file that no longer reads is
// copied aside before it is replaced, and the new content is written to a
// temporary file and renamed over the old one.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "support/result.hpp"

namespace dravelo {

// One mutex per stored file, for read-change-write sequences. The same path
// always gives the same mutex.
std::mutex& stored_file_lock(const std::filesystem::path& path);

// Writes `text` over `path` atomically. When `path` holds a file for which
// `readable` answers false (or that cannot be read at all), a copy named
// "<name>.corrupt-<unix seconds>" is made first; if that copy cannot be made
// the file is left as it is and the save fails.
Status replace_stored_file(const std::filesystem::path& path, std::string_view text,
                           const std::function<bool(std::string_view)>& readable);

}  // namespace dravelo
