#pragma once
// Whole-file reads, atomic replacement of stored files, and opening files
// below a folder without following links out of it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace dravelo {

namespace fs = std::filesystem;

// A file descriptor, closed when the owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// No bound on the size of a read.
inline constexpr size_t kNoReadLimit = SIZE_MAX;

// The refusal texts of read_file.
inline constexpr const char* kNotARegularFile = "Not a regular file";
std::string file_too_large_text(size_t max_bytes);

// Reads a whole regular file. A folder fails with the OS text of EISDIR;
// anything else (a FIFO, a device, a socket) is refused with
// kNotARegularFile, without waiting for a FIFO's writer; a file
// of more than `max_bytes` bytes with file_too_large_text. Other errors are
// the OS text "<description> (os error N)".
Result<std::string> read_file(const fs::path& path, size_t max_bytes = kNoReadLimit);
// Reads an open descriptor to its end, refused with file_too_large_text once
// more than `max_bytes` arrive.
Result<std::string> read_descriptor(int fd, size_t max_bytes = kNoReadLimit);
// Reads a whole file that must be UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> read_text_file(const fs::path& path, size_t max_bytes = kNoReadLimit);

// Replaces `path` atomically: the data goes to a temporary file in the same
// folder, is flushed to disk, then renamed over the target. `mode` applies to
// the new file. Readers see either the old or the new content, never a mix.
// The temporary file is named ".<name>.tmp-XXXXXX". What `path` names is
// replaced only when it is a regular file or a symbolic link (the link
// itself is replaced) or missing; anything else is refused with
// not_a_regular_file_text and left as it is.
Status write_file_atomic(const fs::path& path, std::string_view data, unsigned mode = 0644);
// The same inside the folder open as `dir_fd`; `name` is a plain file name.
Status write_file_atomic_at(int dir_fd, const std::string& name, std::string_view data, unsigned mode);
// "<name> is not a regular file (...); it was left unchanged".
std::string not_a_regular_file_text(std::string_view name);
// Whether `name` is a temporary file that write_file_atomic made for the
// file named `target_name`.
bool is_atomic_write_temporary(std::string_view name, std::string_view target_name);

// Keeps an unreadable stored file aside as "<name>.corrupt-<unix seconds>"
// (copied with mode 0600, so the original stays until it is replaced).
// Returns the new path or an empty path when nothing was kept.
fs::path keep_aside(const fs::path& path);

// Opens `relative` inside the folder open as `dir_fd`, never leaving it:
// "..", absolute paths and symbolic links that lead out (or are absolute)
// fail with EXDEV; with `follow_links` false any symbolic link on the way
// fails with ELOOP. A path that is empty or "." opens the folder itself.
// `flags` are open(2) flags; O_CLOEXEC is always added. Errors carry errno
// in the OS text and in `*error_number` when given.
Result<UniqueFd> open_beneath(int dir_fd, const fs::path& relative, int flags, bool follow_links = true,
                              int* error_number = nullptr);

// Where an open descriptor's file is now (its absolute path, links resolved).
Result<fs::path> descriptor_path(int fd);

// The error text of a std::filesystem error in the OS form.
std::string fs_error_text(const std::error_code& ec);

// A private folder in the system's temporary folder ("<prefix>XXXXXX"),
// removed with what it holds when the owner goes.
class ScratchFolder {
 public:
  static Result<ScratchFolder> make(std::string_view prefix = "dravelo-git-");
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const fs::path& path() const { return path_; }

 private:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

}  // namespace dravelo
