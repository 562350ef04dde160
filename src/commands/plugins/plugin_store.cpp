#include "commands/plugins/plugin_store.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <mutex>

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::plugins {

namespace {

// The source tree's resources folder, fixed when this file is compiled
// (<source>/src/commands/plugins/plugin_store.cpp -> <source>/resources).
fs::path development_root() {
  fs::path here(__FILE__);
  return here.parent_path().parent_path().parent_path().parent_path() / "resources";
}

// Installations run one at a time, so two installs of one id cannot
// interleave their swaps.
std::mutex& install_mutex() {
  static std::mutex mu;
  return mu;
}

std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

bool has_dotdot(const fs::path& p) {
  for (const auto& part : p)
    if (part == "..") return true;
  return false;
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// True when `inner` (resolved) lies at or below `outer` (resolved).
bool is_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Copies a folder: plain folders by recursion, every other entry with a
// file copy that follows links (a link to a folder fails the copy).
Status copy_dir_recursive(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return err(fs_error_text(ec));
  fs::directory_iterator it(from, ec);
  if (ec) return err(fs_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return err(fs_error_text(ec));
    const fs::directory_entry& entry = *it;
    fs::path dest = to / entry.path().filename();
    fs::file_status st = entry.symlink_status(ec);
    if (ec) return err(fs_error_text(ec));
    if (fs::is_directory(st)) {
      DRAVELO_TRY(copy_dir_recursive(entry.path(), dest));
      continue;
    }
    fs::copy_file(entry.path(), dest, fs::copy_options::overwrite_existing, ec);
    if (ec) return err(fs_error_text(ec));
  }
  if (ec) return err(fs_error_text(ec));
  return ok_status();
}

// Copies the source (folder or single file) into `dest`.
Status copy_source(const fs::path& source, bool source_is_dir, const fs::path& dest) {
  if (source_is_dir) return copy_dir_recursive(source, dest);
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return err(fs_error_text(ec));
  fs::path name = source.filename();
  if (name.empty()) return err("Invalid plugin file");
  fs::copy_file(source, dest / name, fs::copy_options::overwrite_existing, ec);
  if (ec) return err(fs_error_text(ec));
  return ok_status();
}

// Puts the checked copy in place of any earlier one. The earlier copy is
// moved aside first and restored if the new one cannot be moved in.
Status swap_in(const fs::path& staged, const fs::path& target, const fs::path& aside) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return err(fs_error_text(ec));
  bool had_old = exists_no_follow(target);
  if (had_old) {
    fs::rename(target, aside, ec);
    if (ec) return err(fs_error_text(ec));
  }
  fs::rename(staged, target, ec);
  if (ec) {
    std::string text = fs_error_text(ec);
    if (had_old) {
      std::error_code back;
      fs::rename(aside, target, back);
    }
    return err(text);
  }
  if (had_old) {
    std::error_code ignore;
    fs::remove_all(aside, ignore);
  }
  return ok_status();
}

// Every installation holds a shared flock(2) on this file in the staging
// folder for as long as its staging folders exist, in whatever process it
// runs (the window, a second start, the command-line harness). Whoever holds
// it exclusively knows that no installation is running anywhere, so what
// lies in the staging folder was left by one that was killed. The file is
// never removed, so every process always locks the same one.
constexpr const char* kStagingLock = ".lock";

// The staging folder's lock file, opened (and created) but not locked.
Result<UniqueFd> open_staging_lock(const fs::path& staging_root) {
  fs::path path = staging_root / kStagingLock;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) return err(os_error_text(errno));
  return fd;
}

bool flock_retrying(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The length of "-<uuid>" at the end of a staging name.
constexpr size_t kTagSuffix = 37;

// The plug-in id in a staging name "<id>-<uuid>" or "<id>-<uuid>.old".
std::string staged_id(std::string name) {
  if (ends_with(name, ".old")) name.resize(name.size() - 4);
  if (name.size() <= kTagSuffix || name[name.size() - kTagSuffix] != '-') return {};
  return name.substr(0, name.size() - kTagSuffix);
}

// Removes what killed installations left in the staging folder. The caller
// holds the staging lock exclusively. An earlier copy that an installation
// had moved aside ("<id>-<uuid>.old") goes back in place when it was killed
// before the new copy took that place; anything else there is a partial
// copy, or an old one already replaced.
void remove_leftovers(const fs::path& staging_root, const fs::path& plugin_root) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != kStagingLock) found.push_back(it->path());
  for (const fs::path& leftover : found) {
    std::string name = lossy_utf8(leftover.filename().native());
    std::string id = staged_id(name);
    std::error_code io;
    if (ends_with(name, ".old") && check_plugin_id(id).ok() && fs::is_directory(fs::symlink_status(leftover, io)) &&
        !exists_no_follow(plugin_root / id)) {
      fs::create_directories(plugin_root, io);
      fs::rename(leftover, plugin_root / id, io);
      if (!io) continue;
    }
    fs::remove_all(leftover, io);
  }
}

// Clears the leftovers when no installation is running, and then keeps the
// lock exclusively; false when another holds it and nothing was touched.
bool sweep_if_alone(int lock_fd, const PluginPlaces& places) {
  if (!flock_retrying(lock_fd, LOCK_EX | LOCK_NB)) return false;
  remove_leftovers(places.staging_root, places.plugin_root);
  return true;
}

}  // namespace

void clear_staging_leftovers(const PluginPlaces& places) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(places.staging_root, ec))) return;
  auto lock = open_staging_lock(places.staging_root);
  if (!lock.ok()) return;
  // Closing the descriptor releases the lock.
  sweep_if_alone(lock->get(), places);
}

CatalogLocations catalog_locations(const AppHandle& app) {
  CatalogLocations where;
  if (auto dir = app.resource_dir()) where.resource_dir = *dir / "resources";
  where.dev_root = development_root();
  return where;
}

PluginPlaces plugin_places(const AppState& state, const AppHandle& app) {
  PluginPlaces p;
  p.plugin_root = state.app_data_dir / "plugins";
  p.staging_root = state.app_data_dir / "plugin-staging";
  p.catalog = catalog_locations(app);
  return p;
}

Status check_plugin_id(std::string_view id) {
  bool bad = id.empty() || id == "." || id == ".." ||
             id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
  if (bad) return err("Invalid plugin id: '" + std::string(id) + "'");
  return ok_status();
}

Status check_manifest_id(const PluginManifest& manifest, std::string_view folder_name) {
  if (manifest.id == folder_name) return ok_status();
  return err("Plugin id '" + manifest.id + "' does not match its folder name '" + std::string(folder_name) + "'");
}

Result<ojson> list_installed_plugins(const fs::path& plugin_root) {
  ojson list = ojson::array();
  std::error_code ec;
  fs::file_status root_status = fs::status(plugin_root, ec);
  if (ec || !fs::exists(root_status)) {
    ojson out = ojson::object();
    out["plugins"] = list;
    return out;
  }
  fs::directory_iterator it(plugin_root, ec);
  if (ec) return err(fs_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return err(fs_error_text(ec));
    fs::file_status st = it->symlink_status(ec);
    if (ec) return err(fs_error_text(ec));
    if (!fs::is_directory(st)) continue;  // files and links of any kind
    DRAVELO_ASSIGN_OR_RETURN(PluginManifest m, read_plugin_manifest(it->path()));
    DRAVELO_TRY(check_manifest_id(m, lossy_utf8(it->path().filename().native())));
    ojson commands = ojson::array();
    for (const auto& c : m.contributes.commands) {
      ojson cmd = ojson::object();
      cmd["id"] = c.id;
      cmd["title"] = c.title;
      commands.push_back(std::move(cmd));
    }
    ojson item = ojson::object();
    item["id"] = m.id;
    item["name"] = m.name;
    item["version"] = m.version;
    item["commands"] = std::move(commands);
    list.push_back(std::move(item));
  }
  if (ec) return err(fs_error_text(ec));
  ojson out = ojson::object();
  out["plugins"] = std::move(list);
  return out;
}

Result<fs::path> plugin_source_path(const std::string& download_url, const fs::path& dev_root) {
  auto unsupported = [&] { return err("Unsupported download URL: " + download_url); };
  if (starts_with(download_url, "file://")) {
    fs::path p(download_url.substr(7));
    // A relative path would depend on the folder the program was started in.
    if (!p.is_absolute()) return unsupported();
    return p;
  }
  if (starts_with(download_url, "repo://")) {
    fs::path rel(download_url.substr(7));
    if (rel.empty() || rel.is_absolute() || has_dotdot(rel)) return unsupported();
    fs::path p = dev_root / rel;
    // A link inside the tree must not lead out of it.
    std::error_code ec;
    if (fs::exists(p, ec)) {
      fs::path real = fs::canonical(p, ec);
      if (ec) return err(fs_error_text(ec));
      fs::path root = fs::canonical(dev_root, ec);
      if (ec) return err(fs_error_text(ec));
      if (!is_within(real, root)) return unsupported();
    }
    return p;
  }
  return unsupported();
}

Result<InstallResult> install_plugin(const PluginPlaces& places, const std::string& id) {
  DRAVELO_ASSIGN_OR_RETURN(std::vector<MarketplaceEntry> catalog, load_marketplace_catalog(places.catalog));
  const MarketplaceEntry* entry = nullptr;
  for (const auto& e : catalog) {
    if (e.id == id) {
      entry = &e;
      break;
    }
  }
  if (!entry) return err("Plugin not found: " + id);
  // The id names the folder that an installation replaces.
  DRAVELO_TRY(check_plugin_id(entry->id));
  // "repo://" sources ship in the resources folder beside the program; the
  // source tree's copy serves only where the program runs without one.
  fs::path repo_root = places.catalog.dev_root;
  std::error_code dir_ec;
  if (places.catalog.resource_dir && starts_with(entry->download_url, "repo://") &&
      fs::exists(*places.catalog.resource_dir / entry->download_url.substr(7), dir_ec))
    repo_root = *places.catalog.resource_dir;
  DRAVELO_ASSIGN_OR_RETURN(fs::path source, plugin_source_path(entry->download_url, repo_root));

  std::error_code ec;
  fs::file_status st = fs::status(source, ec);
  if (!fs::exists(st)) return err("Plugin source not found: " + path_text(source));
  bool source_is_dir = fs::is_directory(st);

  std::lock_guard<std::mutex> lock(install_mutex());
  fs::create_directories(places.staging_root, ec);
  if (ec) return err(fs_error_text(ec));
  // Leftovers of killed installations go first; then this installation
  // holds the staging folder against other processes' sweeps until it ends.
  DRAVELO_ASSIGN_OR_RETURN(UniqueFd staging_lock, open_staging_lock(places.staging_root));
  sweep_if_alone(staging_lock.get(), places);
  if (!flock_retrying(staging_lock.get(), LOCK_SH)) return err(os_error_text(errno));
  // A source folder that holds the staging folder would be copied into
  // itself without end.
  if (source_is_dir) {
    fs::path real_source = fs::canonical(source, ec);
    fs::path real_staging = ec ? fs::path() : fs::canonical(places.staging_root, ec);
    if (ec) return err(fs_error_text(ec));
    if (is_within(real_staging, real_source)) return err("Unsupported download URL: " + entry->download_url);
  }
  std::string tag = entry->id + "-" + uuid_v4();
  fs::path staged = places.staging_root / tag;
  fs::path aside = places.staging_root / (tag + ".old");
  auto discard = [&] {
    std::error_code ignore;
    fs::remove_all(staged, ignore);
  };

  if (Status copied = copy_source(source, source_is_dir, staged); !copied.ok()) {
    discard();
    return std::move(copied).take_error();
  }
  auto manifest = read_plugin_manifest(staged);
  if (!manifest.ok()) {
    discard();
    return std::move(manifest).take_error();
  }
  // Installed under the catalog's id, it must carry that id to be listed.
  if (Status named = check_manifest_id(*manifest, entry->id); !named.ok()) {
    discard();
    return std::move(named).take_error();
  }
  fs::path target = places.plugin_root / entry->id;
  if (Status swapped = swap_in(staged, target, aside); !swapped.ok()) {
    discard();
    return std::move(swapped).take_error();
  }
  return InstallResult{entry->id, target};
}

}  // namespace dravelo::plugins
