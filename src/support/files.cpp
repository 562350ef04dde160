/*
 * Reads whole files under a size bound, replaces files through a temporary and a rename, copies a
 * file aside, opens paths below a folder, and makes scratch folders. Reads end in one loop that
 * counts what really arrives, whatever size was reported before. A write goes through a strict
 * order: create, set the mode, write, flush, close, rename, flush the folder; a failure between
 * creation and rename removes the temporary. Descriptors are held in UniqueFd, so early returns
 * close them, and system call failures are reported as the OS text of errno.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/text.hpp"

namespace dravelo {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number, which
  // the destructor would close again.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string fs_error_text(const std::error_code& ec) {
  // Both categories carry an errno value on Linux, so the text matches that of a failed system
  // call.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

std::string file_too_large_text(size_t max_bytes) {
  return "File is larger than " + std::to_string(max_bytes) + " bytes";
}

namespace {

// Reads from `fd` to its end, failing once more than `max_bytes` arrive.
Result<std::string> read_to_end(int fd, size_t max_bytes, size_t size_hint) {
  std::string out;
  // The hint only saves regrowth. 0 means the size is unknown, and a hint above the bound is
  // ignored.
  if (size_hint > 0 && size_hint <= max_bytes) out.reserve(size_hint);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    // out.size() never exceeds max_bytes, so the subtraction cannot wrap. With a bound of 10 and 8
    // bytes held, a read of 3 fails because 3 > 2; adding the sizes instead could overflow under
    // kNoReadLimit.
    if (static_cast<size_t>(n) > max_bytes - out.size()) return err(file_too_large_text(max_bytes));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

Result<std::string> read_descriptor(int fd, size_t max_bytes) { return read_to_end(fd, max_bytes, 0); }

Result<std::string> read_file(const fs::path& path, size_t max_bytes) {
  // Non-blocking, so a FIFO without a writer answers at once instead of
  // holding the caller until someone opens its other end.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  // A folder fails as reading it would.
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(kNotARegularFile);
  // Refuses early, before any content is read. The file can still grow after fstat, so read_to_end
  // counts again.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return err(file_too_large_text(max_bytes));
  // O_NONBLOCK was needed only for the open; now that the file is known to be regular, the reads
  // go back to blocking mode.
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  // Some files, such as those in /proc, report size 0 yet have content. The size is therefore just
  // a hint, and reading goes on until read returns 0.
  return read_to_end(fd.get(), max_bytes, static_cast<size_t>(st.st_size));
}

Result<std::string> read_text_file(const fs::path& path, size_t max_bytes) {
  DRAVELO_ASSIGN_OR_RETURN(std::string data, read_file(path, max_bytes));
  if (!is_valid_utf8(data)) return err("stream did not contain valid UTF-8");
  return data;
}

namespace {

// Writes all of `data`; 0 or the errno of the failed write.
int write_all(int fd, std::string_view data) {
  // write may take fewer bytes than asked, so each round resumes at `off`. Empty data makes no
  // call and returns 0.
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    off += static_cast<size_t>(n);
  }
  return 0;
}

// Writes all of `data`, then flushes it to disk.
int write_all_and_sync(int fd, std::string_view data) {
  if (int e = write_all(fd, data)) return e;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// Copies `from` from where it stands to its end into `to`, one buffer at a
// time whatever the file's size, then flushes `to` to disk.
int copy_and_sync(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    if (int e = write_all(to, std::string_view(buf, static_cast<size_t>(n)))) return e;
  }
  if (::fsync(to) != 0) return errno;
  return 0;
}

constexpr std::string_view kTmpMarker = ".tmp-";
// Shared by write_file_atomic_at, which makes the suffix, and is_atomic_write_temporary, which
// recognises it by length; the two must stay in step.
constexpr size_t kTmpSuffixLength = 6;

std::string temporary_name(std::string_view target_name, std::string_view suffix) {
  return "." + std::string(target_name) + std::string(kTmpMarker) + std::string(suffix);
}

}  // namespace

bool is_atomic_write_temporary(std::string_view name, std::string_view target_name) {
  // An empty suffix yields the fixed part of the name. For "a.json" that is ".a.json.tmp-", 12
  // characters, so a match has exactly 18. The last six are not checked against the alphabet.
  std::string prefix = temporary_name(target_name, "");
  return name.size() == prefix.size() + kTmpSuffixLength && name.substr(0, prefix.size()) == prefix;
}

std::string not_a_regular_file_text(std::string_view name) {
  return std::string(name) + " is not a regular file (a folder, a device, a pipe or a socket); it was left unchanged";
}

Status write_file_atomic(const fs::path& path, std::string_view data, unsigned mode) {
  fs::path dir = path.parent_path();
  // A bare file name has no parent path; it belongs to the current folder.
  if (dir.empty()) dir = ".";
  // O_PATH is enough for a base of the *at calls and needs no read permission on the folder.
  UniqueFd dfd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dfd) return err(os_error_text(errno));
  return write_file_atomic_at(dfd.get(), path.filename().string(), data, mode);
}

Status write_file_atomic_at(int dir_fd, const std::string& name, std::string_view data, unsigned mode) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Only a file (or a link, which is replaced itself) is replaced: renaming
  // over a device, a pipe or a socket would destroy it.
  struct stat existing {};
  // A folder is refused here too. When fstatat itself fails, as for a missing target, the write
  // goes on and later calls report any real trouble.
  if (::fstatat(dir_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISLNK(existing.st_mode))
    return err(not_a_regular_file_text(name));
  std::string tmp;
  UniqueFd fd;
  // O_EXCL makes a taken name fail with EEXIST, which is the one error worth another random
  // suffix; after 100 collisions the write gives up.
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    unsigned char random[kTmpSuffixLength];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return err(os_error_text(errno));
    std::string suffix;
    // sizeof counts the terminating NUL, hence the - 1, leaving 62 characters. A byte of 200 gives
    // 200 % 62 = 14, the letter 'O'.
    for (unsigned char b : random) suffix.push_back(kLetters[b % (sizeof kLetters - 1)]);
    tmp = temporary_name(name, suffix);
    fd = UniqueFd(::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd && errno != EEXIST) return err(os_error_text(errno));
  }
  if (!fd) return err(os_error_text(EEXIST));
  // The error number is passed by value, so it is fixed before close and unlinkat can overwrite
  // errno.
  auto fail = [&](int e) -> Status {
    fd = UniqueFd();
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return err(os_error_text(e));
  };
  // fchmod is not subject to the umask, so the file gets exactly `mode`. Until here it was 0600,
  // and no data has been written yet.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (int e = write_all_and_sync(fd.get(), data)) return fail(e);
  // Closed by hand because close can report a late write error. release() comes first so that
  // neither `fail` nor the destructor closes the number a second time.
  if (::close(fd.release()) != 0) return fail(errno);
  // Both names lie in the same folder, which lets the rename be one atomic step. It must follow
  // the fsync, or a crash could leave the target name on content that never reached the disk.
  if (::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0) return fail(errno);
  // The folder's entry is flushed too, when the folder can be opened for it.
  UniqueFd sync(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The descriptor from write_file_atomic is O_PATH, which fsync rejects, hence the second open.
  // The result is ignored because the replacement has already happened.
  if (sync) ::fsync(sync.get());
  return ok_status();
}

fs::path keep_aside(const fs::path& path) {
  UniqueFd src(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!src) return {};
  struct stat st {};
  if (::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  int fl = ::fcntl(src.get(), F_GETFL);
  if (fl >= 0) ::fcntl(src.get(), F_SETFL, fl & ~O_NONBLOCK);

  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  fs::path target;
  UniqueFd dst;
  // The first try has no counter, as in "x.json.corrupt-1700000000"; if that name exists, "-1",
  // "-2" and so on follow. O_EXCL keeps an earlier copy from being overwritten.
  for (int i = 0; i < 1000 && !dst; ++i) {
    target = path;
    target += ".corrupt-" + std::to_string(secs) + (i ? "-" + std::to_string(i) : "");
    // The copy stands for a file only its owner reads: never wider than 0600,
    // whatever the source's mode.
    dst = UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!dst && errno != EEXIST) return {};
  }
  // The umask may have taken bits from the creation mode; this sets 0600 exactly.
  if (!dst || ::fchmod(dst.get(), 0600) != 0) return {};
  if (copy_and_sync(src.get(), dst.get()) != 0) {
    dst = UniqueFd();
    ::unlink(target.c_str());
    return {};
  }
  return target;
}

namespace {

// Component by component without following any link: for kernels without
// openat2.
Result<UniqueFd> open_beneath_walk(int dir_fd, const fs::path& relative, int flags, int* error_number) {
  auto fail = [&](int e) -> Result<UniqueFd> {
    if (error_number) *error_number = e;
    return err(os_error_text(e));
  };
  std::vector<std::string> parts;
  // "a/./b/" gives the parts a and b. An absolute path yields "/" first and is refused, and so is
  // any "..", even in "a/../b", which would end inside the folder.
  for (const auto& part : relative) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    if (s == ".." || s == "/") return fail(EXDEV);
    parts.push_back(std::move(s));
  }
  // A duplicate, so that moving on to the next folder closes this descriptor and not the caller's.
  UniqueFd current(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return fail(errno);
  // Stops before the last part, which is opened with the caller's flags. Written as i + 1 because
  // parts.size() - 1 would wrap when there are no parts.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_DIRECTORY matters beside O_NOFOLLOW: with O_PATH and O_NOFOLLOW alone, a symbolic link
    // would itself be opened instead of failing.
    UniqueFd next(::openat(current.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return fail(errno);
    current = std::move(next);
  }
  if (parts.empty()) {
    // Opened anew because the duplicate carries the access mode of dir_fd, not the one in `flags`.
    UniqueFd self(::openat(current.get(), ".", flags | O_CLOEXEC));
    if (!self) return fail(errno);
    return self;
  }
  UniqueFd last(::openat(current.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!last) return fail(errno);
  return last;
}

}  // namespace

Result<UniqueFd> open_beneath(int dir_fd, const fs::path& relative, int flags, bool follow_links, int* error_number) {
  std::string rel = relative.string();
  if (rel.empty()) rel = ".";
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // RESOLVE_BENEATH has the kernel check every step of the resolution, links included, so there is
  // no gap between a check and the open.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (follow_links ? 0 : RESOLVE_NO_SYMLINKS);
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, dir_fd, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    int e = errno;
    // The walk takes no follow_links: on such kernels a link on the way fails even where the
    // caller allows links.
    if (e == ENOSYS) return open_beneath_walk(dir_fd, relative, flags, error_number);
    // A rename elsewhere in the file system while the path was resolved: the
    // kernel asks for another attempt.
    if ((e == EAGAIN || e == EINTR) && attempt < 100) continue;
    if (error_number) *error_number = e;
    return err(os_error_text(e));
  }
}

Result<fs::path> descriptor_path(int fd) {
  std::error_code ec;
  // If the file has since been unlinked, the kernel appends " (deleted)" to this text.
  fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return err(fs_error_text(ec));
  return p;
}

Result<ScratchFolder> ScratchFolder::make(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so `pattern` holds the real name afterwards. The folder
  // is made with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return err("Failed to make a temporary folder: " + os_error_text(errno));
  return ScratchFolder(pattern);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // A moved-from owner has an empty path and removes nothing. The error_code overload keeps a
  // failed removal from throwing out of the destructor.
  if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace dravelo
