#pragma once
// Replacement of the user's stored files (settings.json, repos.json) so that
// nothing the user stored is ever lost: a stored file that no longer reads is
// copied aside before it is replaced, the new content is written to a
// temporary file and renamed over the old one, and every read-change-write
// holds a lock that other processes on the same files (a second start of the
// window, the command-line harness) respect too.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "support/files.hpp"
#include "support/result.hpp"

namespace dravelo {

// The largest stored file that is read; anything bigger cannot have been
// written by the application and reads as unusable.
inline constexpr size_t kMaxStoredFileBytes = size_t(64) << 20;

// Exclusive use of one stored file while it is held: a mutex per file for
// the threads of this process, and flock(2) on "<name>.lock" beside the file
// for other processes. The lock file is created on first use and never
// removed. When it cannot be created (the folder is missing or unusable)
// only the mutex is held; the save that follows reports the problem.
// The first time a process holds a file's lock, it removes the temporary
// files that an interrupted save (a process killed while writing) left
// beside the file and beside the file its link leads to.
class StoredFileLock {
 public:
  explicit StoredFileLock(const std::filesystem::path& path);
  StoredFileLock(StoredFileLock&&) = default;
  StoredFileLock& operator=(StoredFileLock&&) = default;

 private:
  std::unique_lock<std::mutex> thread_lock_;
  UniqueFd file_lock_;
};

// Reads a stored file (bounded by kMaxStoredFileBytes, regular files only).
Result<std::string> read_stored_file(const std::filesystem::path& path);

// Writes `text` over `path` atomically; a text larger than
// kMaxStoredFileBytes, which could not be read back, is refused. When `path` holds a file for which
// `readable` answers false (or that cannot be read at all), a copy named
// "<name>.corrupt-<unix seconds>" is made first; if that copy cannot be made
// the file is left as it is and the save fails. When `path` is a symbolic
// link (a dotfile manager's), the link stays and the file it leads to is
// replaced.
Status replace_stored_file(const std::filesystem::path& path, std::string_view text,
                           const std::function<bool(std::string_view)>& readable);

}  // namespace dravelo
