/*
 * Opens the repository folder once and then opens files relative to that descriptor, so a lookup
 * does not start again from the folder's path text. open_repo_folder comes first, because its
 * RepoFolder supplies both the base descriptor and the real path that link targets are compared
 * with. Blocked system trees are tested on the place an opened descriptor reports, not on the name
 * that was asked for.
 */
#include "lib/repo_open.hpp"

#include <fcntl.h>

#include <cerrno>

#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace fs = std::filesystem;

namespace {
constexpr const char* kEscapes = "Path escapes repository root";
constexpr const char* kBlocked = "Path is in a blocked system directory";
}  // namespace

// Comparing parts keeps "/srv/repo2" out of "/srv/repo", which a plain text prefix test would let
// in.
bool path_lies_within(const fs::path& path, const fs::path& root) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Result<RepoFolder> open_repo_folder(const std::string& repo_path, const char* missing) {
  // O_PATH gives a descriptor that serves as a base for later opens without needing read
  // permission on the folder.
  UniqueFd fd(::open(repo_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR || e == ELOOP) return err(missing);
    return err(os_error_text(e));
  }
  DRAVELO_ASSIGN_OR_RETURN(fs::path real, descriptor_path(fd.get()));
  // The root of the file system holds every file: no repository folder.
  if (real == real.root_path() || in_blocked_system_tree(real.string())) return err(kBlocked);
  return RepoFolder{std::move(fd), std::move(real)};
}

Result<UniqueFd> open_in_repo_folder(const RepoFolder& root, const std::string& relative, int flags,
                                     const char* missing) {
  int e = 0;
  // The name as the page has it carries any bytes that are not UTF-8.
  const std::string name = text_to_bytes(relative);
  auto opened = open_beneath(root.fd.get(), name, flags, true, &e);
  // An absolute link target counts as a step out even when it leads back inside. With the root at
  // "/srv/repo", a link to "/srv/repo/docs/a" is resolved, found to lie within, and reopened as
  // "docs/a", this time with link following turned off.
  if (!opened.ok() && e == EXDEV) {
    std::error_code ec;
    fs::path canonical = fs::canonical(root.real / name, ec);
    if (ec) return err(missing);
    if (!path_lies_within(canonical, root.real)) return err(kEscapes);
    opened = open_beneath(root.fd.get(), canonical.lexically_relative(root.real), flags, false, &e);
  }
  if (!opened.ok()) {
    if (e == EXDEV) return err(kEscapes);
    if (e == ENOENT || e == ENOTDIR || e == ELOOP) return err(missing);
    return err(opened.error());
  }
  UniqueFd fd = std::move(opened).value();
  DRAVELO_ASSIGN_OR_RETURN(fs::path real, descriptor_path(fd.get()));
  if (in_blocked_system_tree(real.string())) return err(kBlocked);
  return fd;
}

}  // namespace dravelo
