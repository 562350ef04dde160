#include "commands/fs/repo_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/path_guard.hpp"
#include "lib/repo_open.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::repo_files {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEscapes = "Path escapes repository root";

// The name parts of a path, without the root, "." and empty parts.
std::vector<std::string> name_parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p.relative_path()) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    out.push_back(std::move(s));
  }
  return out;
}

std::string errno_text() { return os_error_text(errno); }

// FNV-1a over the bytes, with their count: enough to tell a file changed.
std::string version_of(std::string_view bytes, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%zu-%016llx", size, static_cast<unsigned long long>(h));
  return text;
}

}  // namespace

bool compare_dir_list_entries(const DirListEntry& a, const DirListEntry& b) {
  bool a_dir = a.kind == "dir";
  bool b_dir = b.kind == "dir";
  if (a_dir != b_dir) return a_dir;
  std::string x = ascii_lower(a.name);
  std::string y = ascii_lower(b.name);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
    return static_cast<unsigned char>(l) < static_cast<unsigned char>(r);
  });
}

ojson write_dir_list_entries(const std::vector<DirListEntry>& entries) {
  ojson list = ojson::array();
  for (const auto& e : entries) {
    ojson j = ojson::object();
    j["name"] = e.name;
    j["path"] = e.path;
    j["kind"] = e.kind;
    if (e.kind == "link") j["target"] = e.target;
    list.push_back(std::move(j));
  }
  return list;
}

ojson write_file_content(const FileContent& c) {
  ojson j = ojson::object();
  j["content"] = c.content;
  j["truncated"] = c.truncated;
  j["binary"] = c.binary;
  j["utf8"] = c.utf8;
  j["version"] = c.version;
  return j;
}

namespace {

constexpr const char* kBlocked = "Path is in a blocked system directory";

// What an entry is, from its own status (a link is not followed).
const char* entry_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "dir";
  if (S_ISREG(mode)) return "file";
  if (S_ISLNK(mode)) return "link";
  if (S_ISFIFO(mode)) return "fifo";
  if (S_ISSOCK(mode)) return "socket";
  return "device";
}

// The text a link holds, read from the link itself: where it leads is neither
// opened nor looked at.
std::optional<std::string> link_text(int dir_fd, const char* name, size_t size_hint) {
  std::string text(std::max<size_t>(size_hint, 64) + 1, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(dir_fd, name, text.data(), text.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);  // changed since its status was read: try a larger buffer
  }
}

}  // namespace

Result<std::vector<DirListEntry>> list_dir(std::string_view repo_path, const std::optional<std::string>& relative) {
  constexpr const char* kNotDir = "Not a directory";
  DRAVELO_TRY(resolve_repo_path(repo_path, relative));
  DRAVELO_ASSIGN_OR_RETURN(std::string base, validate_user_path(repo_path));
  DRAVELO_ASSIGN_OR_RETURN(RepoFolder root, open_repo_folder(base, kNotDir));
  std::string rel = relative ? repo_relative_name(*relative) : std::string();
  DRAVELO_ASSIGN_OR_RETURN(UniqueFd fd, open_in_repo_folder(root, rel, O_RDONLY | O_DIRECTORY, kNotDir));

  // The entries' paths: the folder's parts below the repository folder.
  std::string prefix_text;
  for (const auto& p : name_parts(fs::path(text_to_bytes(rel)))) prefix_text += p + "/";

  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return err(errno_text());
  fd.release();  // the listing owns it now
  std::vector<DirListEntry> entries;
  while (const dirent* e = ::readdir(dir)) {
    std::string raw = e->d_name;
    if (raw == "." || raw == ".." || raw == ".git") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone or unreadable
    DirListEntry entry;
    // Names are bytes: every one is carried, so the path the page sends back
    // to read or list the entry names this entry and no other.
    entry.name = bytes_to_text(raw);
    entry.path = bytes_to_text(prefix_text + raw);
    entry.kind = entry_kind(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      auto target = link_text(::dirfd(dir), e->d_name, static_cast<size_t>(st.st_size));
      if (!target) continue;  // gone since
      entry.target = bytes_to_text(*target);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::stable_sort(entries.begin(), entries.end(), compare_dir_list_entries);
  return entries;
}

Result<FileContent> read_file(std::string_view repo_path, const std::string& relative) {
  constexpr const char* kNotFile = "Not a file";
  DRAVELO_TRY(resolve_repo_path(repo_path, relative));
  DRAVELO_ASSIGN_OR_RETURN(std::string base, validate_user_path(repo_path));
  DRAVELO_ASSIGN_OR_RETURN(RepoFolder root, open_repo_folder(base, kNotFile));
  std::string rel = repo_relative_name(relative);
  if (rel.empty()) return err(kNotFile);
  // Non-blocking, so a FIFO is refused below instead of waiting for a writer.
  DRAVELO_ASSIGN_OR_RETURN(UniqueFd fd, open_in_repo_folder(root, rel, O_RDONLY | O_NONBLOCK | O_NOCTTY, kNotFile));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(errno_text());
  if (!S_ISREG(st.st_mode)) return err(kNotFile);

  size_t size = static_cast<size_t>(st.st_size);
  size_t want = std::min(size, kReadLimit);
  std::string bytes(want, '\0');
  size_t got = 0;
  // Short reads happen (network and FUSE file systems, signals): keep
  // reading until the limit or the end of the file.
  while (got < want) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, want - got);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return err(errno_text());
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);

  FileContent out;
  out.truncated = size > kReadLimit;
  out.version = version_of(bytes, size);
  if (std::memchr(bytes.data(), '\0', std::min(bytes.size(), kBinaryProbe)) != nullptr) {
    out.binary = true;
    out.utf8 = false;
    return out;
  }
  out.utf8 = is_valid_utf8(bytes);
  out.content = lossy_utf8(bytes);
  return out;
}

Status write_gitignore(std::string_view repo_path, const std::string& relative, std::string_view content,
                       const std::optional<std::string>& expected_version) {
  if (relative != ".gitignore") return err("Only .gitignore at repository root is allowed");
  DRAVELO_ASSIGN_OR_RETURN(fs::path target, resolve_repo_path(repo_path, std::string(".gitignore")));
  // The folder is judged where it would be, its links resolved as far as
  // they exist, before anything is created: the root of the file system is
  // no repository folder, and a link must not lead into a system folder.
  std::error_code ec;
  fs::path repo_folder = fs::absolute(target.parent_path(), ec);
  if (ec) return err(fs_error_text(ec));
  fs::path repo_real = fs::weakly_canonical(repo_folder, ec);
  if (ec) return err(fs_error_text(ec));
  if (repo_real == repo_real.root_path() || in_blocked_system_tree(repo_real.string())) return err(kBlocked);
  fs::create_directories(target.parent_path(), ec);
  if (ec) return err(fs_error_text(ec));
  DRAVELO_ASSIGN_OR_RETURN(std::string base, validate_user_path(repo_path));
  DRAVELO_ASSIGN_OR_RETURN(RepoFolder root, open_repo_folder(base, "Not a directory"));

  // A link that stays inside the repository is followed: the file it leads
  // to is replaced, in the folder where it lies, which is opened from the
  // repository folder without following any link.
  fs::path folder_rel;
  std::string name = ".gitignore";
  struct stat st {};
  if (::fstatat(root.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    auto dest = final_link_destination(root.real / name);
    if (!dest || !path_lies_within(*dest, root.real)) return err(kEscapes);
    fs::path sub = dest->lexically_relative(root.real);
    if (sub.empty() || !sub.has_filename() || sub == ".") return err(kEscapes);
    folder_rel = sub.parent_path();
    name = sub.filename().string();
  }
  int e = 0;
  auto folder = open_beneath(root.fd.get(), folder_rel, O_PATH | O_DIRECTORY, false, &e);
  if (!folder.ok()) return err(e == EXDEV || e == ELOOP ? std::string(kEscapes) : folder.error());
  DRAVELO_ASSIGN_OR_RETURN(fs::path folder_real, descriptor_path(folder->get()));
  if (!path_lies_within(folder_real, root.real)) return err(kEscapes);
  if (in_blocked_system_tree(folder_real.string())) return err(kBlocked);

  // Replaced whole, so a failed write (a full disk) never leaves the user's
  // rules cut short; an existing file keeps its permissions.
  unsigned mode = 0644;
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;
  if (expected_version) {
    // The file as it is now, read the way the editor read it.
    std::string now(kMissingVersion);
    auto current = read_file(repo_path, ".gitignore");
    if (current.ok())
      now = current->version;
    else if (current.error() != "Not a file")
      return err(current.error());
    if (now != *expected_version) return err(kChangedOnDisk);
  }
  DRAVELO_TRY(write_file_atomic_at(folder->get(), name, content, mode));
  return ok_status();
}

}  // namespace dravelo::repo_files

namespace dravelo {

CommandResult fs_list_dir(Call& c) {
  std::string repo_path = c.args.text("repoPath");
  std::optional<std::string> relative = c.args.opt_text("relativePath");
  DRAVELO_ASSIGN_OR_RETURN(auto entries, repo_files::list_dir(repo_path, relative));
  ojson answer = ojson::object();
  answer["entries"] = repo_files::write_dir_list_entries(entries);
  return JsonText(answer);
}

CommandResult fs_read_file(Call& c) {
  std::string repo_path = c.args.text("repoPath");
  std::string relative = c.args.text("relativePath");
  DRAVELO_ASSIGN_OR_RETURN(auto content, repo_files::read_file(repo_path, relative));
  return JsonText(repo_files::write_file_content(content));
}

CommandResult fs_write_file(Call& c) {
  std::string repo_path = c.args.text("repoPath");
  std::string relative = c.args.text("relativePath");
  std::string content = c.args.text("content");
  std::optional<std::string> expected = c.args.opt_text("expectedVersion");
  DRAVELO_TRY(repo_files::write_gitignore(repo_path, relative, content, expected));
  return JsonText();
}

}  // namespace dravelo
