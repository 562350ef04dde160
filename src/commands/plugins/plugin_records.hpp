#pragma once
// The plug-in documents: the manifest "dravelo.plugin.json" at the top of
// every installed plug-in, and the marketplace catalog "catalog.json".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::plugins {

namespace fs = std::filesystem;

inline constexpr const char* kManifestFile = "dravelo.plugin.json";

struct PluginCommandContribution {
  std::string id;
  std::string title;
};

struct PluginContributes {
  std::vector<PluginCommandContribution> commands;
};

struct PluginManifest {
  std::string id;
  std::string name;
  std::string version;
  std::string main;
  std::vector<std::string> permissions;
  PluginContributes contributes;
};

struct MarketplaceEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string download_url;
  std::string sha256;
  std::vector<std::string> permissions;
};

struct MarketplaceCatalog {
  std::vector<MarketplaceEntry> plugins;
};

// Parse a whole document; errors are "<description> at line L column C".
Result<PluginManifest> parse_plugin_manifest(std::string_view text);
Result<MarketplaceCatalog> parse_marketplace_catalog(std::string_view text);

// Reads "dravelo.plugin.json" in the plug-in folder. A file that cannot be
// read answers the file system's (or UTF-8 decoder's) text unchanged.
Result<PluginManifest> read_plugin_manifest(const fs::path& folder);

// Where the catalog may lie, in the order they are tried.
struct CatalogLocations {
  std::optional<fs::path> resource_dir;  // the bundled resources folder, if known
  fs::path dev_root;                     // the source tree's resources folder
};
std::vector<fs::path> marketplace_catalog_candidates(const CatalogLocations& where);

// Reads the first catalog that exists; "Marketplace catalog not found" when
// none does. A chosen file that cannot be read or parsed is the error; the
// later candidates are not tried.
Result<std::vector<MarketplaceEntry>> load_marketplace_catalog(const CatalogLocations& where);

// Answer records.
ojson to_json(const MarketplaceEntry& e);

}  // namespace dravelo::plugins
