#pragma once
// Installed plug-ins on disk: the listing of the plug-in root and the
// installation of a catalog entry into it.
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/plugins/plugin_records.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {
class AppHandle;
struct AppState;
}  // namespace dravelo

namespace dravelo::plugins {

struct PluginPlaces {
  fs::path plugin_root;   // <app data>/plugins: one folder per installed plug-in
  fs::path staging_root;  // <app data>/plugin-staging: installs are assembled here
  CatalogLocations catalog;
};

// The catalog places of the running host: the resources folder the build
// copies beside the executable, then the source tree's resources folder.
CatalogLocations catalog_locations(const AppHandle& app);

// The places of the running host: the data folder of `state`, the bundled
// resources beside the executable and the source tree's resources folder.
PluginPlaces plugin_places(const AppState& state, const AppHandle& app);

// A plug-in id names one folder: not empty, not "." or "..", and without
// "/", "\", ":" or NUL.
Status check_plugin_id(std::string_view id);

// A plug-in is known by the name of its folder: its manifest's id must be
// that name ("Plugin id '<id>' does not match its folder name '<folder>'").
Status check_manifest_id(const PluginManifest& manifest, std::string_view folder_name);

// {plugins: [{id, name, version, commands: [{id, title}]}]} in folder order.
// Only plain folders count; the first unreadable manifest, or one whose id
// is not its folder's name, is the error.
Result<ojson> list_installed_plugins(const fs::path& plugin_root);

struct InstallResult {
  std::string id;
  fs::path path;
};

// Copies the catalog entry's source into the plug-in root. The copy is
// assembled and checked beside the root first and only then swapped in, so
// a failed installation leaves an earlier copy as it was.
Result<InstallResult> install_plugin(const PluginPlaces& places, const std::string& id);

// Removes what installations killed midway (a closed window, a crash) left in
// the staging folder, unless an installation is running in this or another
// process; a plug-in's earlier copy that such an installation had already
// moved aside goes back to its place. Installations and listings call it.
void clear_staging_leftovers(const PluginPlaces& places);

// Where a download URL's files come from ("file://<absolute path>" or
// "repo://<relative path>" below the source tree's resources folder).
Result<fs::path> plugin_source_path(const std::string& download_url, const fs::path& dev_root);

}  // namespace dravelo::plugins
