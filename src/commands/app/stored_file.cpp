#include "commands/app/stored_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace fs = std::filesystem;

namespace {

std::mutex& thread_lock_for(const fs::path& path) {
  static std::mutex table_mu;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard<std::mutex> lock(table_mu);
  auto& slot = table[path.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// The stored files whose lock this process has held at least once.
std::mutex held_mu;
std::set<std::string> held_files;

// True the first time it is asked about `path` in this process.
bool first_hold_in_process(const fs::path& path) {
  std::lock_guard<std::mutex> lock(held_mu);
  return held_files.insert(path.lexically_normal().string()).second;
}

bool held_before_in_process(const fs::path& path) {
  std::lock_guard<std::mutex> lock(held_mu);
  return held_files.count(path.lexically_normal().string()) > 0;
}

// Where a stored file's content really lives: the file itself, or the end
// of its chain of links. A link may lead to a regular file, or to a file
// still to be made, in an ordinary folder: never to a device, a pipe or a
// socket, nor into a system folder.
Result<fs::path> content_path(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  auto dest = final_link_destination(path);
  if (!dest) return err(os_error_text(ELOOP));
  fs::path target = fs::absolute(*dest, ec);
  if (ec) return err(fs_error_text(ec));
  std::string name = path.filename().string();
  if (in_blocked_system_tree(target.string()))
    return err(name + " is a link into a system folder (" + target.string() + "); it was left unchanged");
  auto status = fs::symlink_status(target, ec);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return err(name + " is a link to " + target.string() +
               ", which is not a regular file (a folder, a device, a pipe or a socket); it was left unchanged");
  return target;
}

// The names of the temporary files of `name` in `folder`; removes them
// when `remove` is set.
std::vector<std::string> temporaries_in(const fs::path& folder, const std::string& name, bool remove) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (const dirent* e = ::readdir(dir)) {
    if (is_atomic_write_temporary(e->d_name, name)) found.emplace_back(e->d_name);
  }
  if (remove) {
    for (const auto& n : found) {
      struct stat st {};
      // Only plain files: whatever else carries the name is not ours.
      if (::fstatat(::dirfd(dir), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(::dirfd(dir), n.c_str(), 0);
    }
  }
  ::closedir(dir);
  return found;
}

// The folders where saves of `path` put their temporary files, with the
// name they are made for: beside the file, and beside its link's target.
std::vector<std::pair<fs::path, std::string>> temporary_places(const fs::path& path) {
  auto folder_of = [](const fs::path& p) { return p.parent_path().empty() ? fs::path(".") : p.parent_path(); };
  std::vector<std::pair<fs::path, std::string>> out = {{folder_of(path), path.filename().string()}};
  auto target = content_path(path);
  if (target.ok() && *target != path) out.emplace_back(folder_of(*target), target->filename().string());
  return out;
}

}  // namespace

StoredFileLock::StoredFileLock(const fs::path& path) : thread_lock_(thread_lock_for(path)) {
  // Marked at once, so a read by the thread that holds this lock never waits
  // for it again.
  bool first = first_hold_in_process(path);
  fs::path lock_path = path;
  lock_path += ".lock";
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) return;
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  // Closing the descriptor (when this lock goes) releases the flock.
  file_lock_ = std::move(fd);
  // The first time this process holds the file, no save of it can be running
  // anywhere: what an earlier, killed save left behind goes.
  if (first)
    for (const auto& [folder, name] : temporary_places(path)) temporaries_in(folder, name, true);
}

Result<std::string> read_stored_file(const fs::path& path) {
  // A first read in this process holds the lock once, which clears what an
  // interrupted save left. A caller already holding it has been here before.
  if (!held_before_in_process(path)) StoredFileLock sweep(path);
  return read_text_file(path, kMaxStoredFileBytes);
}

Status replace_stored_file(const fs::path& path, std::string_view text,
                           const std::function<bool(std::string_view)>& readable) {
  // What could not be read back is never written.
  if (text.size() > kMaxStoredFileBytes)
    return err(path.filename().string() + " would be larger than " + std::to_string(kMaxStoredFileBytes >> 20) +
               " MiB, more than can be read back; it was left unchanged");
  DRAVELO_ASSIGN_OR_RETURN(fs::path target, content_path(path));
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(target, ec))) {
    auto current = read_text_file(target, kMaxStoredFileBytes);
    if (!current.ok() || !readable(*current)) {
      fs::path kept = keep_aside(path);
      if (kept.empty())
        return err("Could not keep a copy of the unreadable file " + path.string() + "; it was left unchanged");
      std::fprintf(stderr, "%s could not be read; a copy was kept as %s\n", path.c_str(), kept.c_str());
    }
  }
  return write_file_atomic(target, text, 0600);
}

}  // namespace dravelo
