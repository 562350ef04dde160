/*
 * Turns JSON text into plug-in manifests and marketplace catalogs, and picks the catalog file to
 * load. Each record has a reader that hands RecordReader a table of keys and callbacks, and the
 * callbacks fill a local value that is then returned. parse_document runs such a reader over a
 * whole text and turns a DecodeError into an error result. The functions that take paths read the
 * file first and then go through the same parsers.
 */
#include "commands/plugins/plugin_records.hpp"

#include "commands/plugins/record_reader.hpp"
#include "support/files.hpp"

namespace dravelo::plugins {

namespace {

using Field = RecordReader::Field;

// The callbacks write into c by reference, so they must run before read_struct returns.
PluginCommandContribution read_command(RecordReader& r) {
  PluginCommandContribution c;
  r.read_struct("PluginCommandContribution", {
                                                 {"id", true, [&](RecordReader& x) { c.id = x.read_string(); }},
                                                 {"title", true, [&](RecordReader& x) { c.title = x.read_string(); }},
                                             });
  return c;
}

PluginContributes read_contributes(RecordReader& r) {
  PluginContributes out;
  r.read_struct(
      "PluginContributes",
      {
          {"commands", false,
           [&](RecordReader& x) { x.read_seq([&](RecordReader& y) { out.commands.push_back(read_command(y)); }); }},
      });
  return out;
}

PluginManifest read_manifest(RecordReader& r) {
  // Permissions and contributes stay empty when their callbacks do not run. Such a manifest can
  // still be returned, but invoke_plugin refuses one with no permissions.
  PluginManifest m;
  r.read_struct("PluginManifest",
                {
                    {"id", true, [&](RecordReader& x) { m.id = x.read_string(); }},
                    {"name", true, [&](RecordReader& x) { m.name = x.read_string(); }},
                    {"version", true, [&](RecordReader& x) { m.version = x.read_string(); }},
                    {"main", true, [&](RecordReader& x) { m.main = x.read_string(); }},
                    {"permissions", false, [&](RecordReader& x) { m.permissions = x.read_string_list(); }},
                    {"contributes", false, [&](RecordReader& x) { m.contributes = read_contributes(x); }},
                });
  return m;
}

MarketplaceEntry read_entry(RecordReader& r) {
  MarketplaceEntry e;
  r.read_struct("MarketplaceEntry",
                {
                    {"id", true, [&](RecordReader& x) { e.id = x.read_string(); }},
                    {"name", true, [&](RecordReader& x) { e.name = x.read_string(); }},
                    {"version", true, [&](RecordReader& x) { e.version = x.read_string(); }},
                    {"downloadUrl", true, [&](RecordReader& x) { e.download_url = x.read_string(); }},
                    {"sha256", true, [&](RecordReader& x) { e.sha256 = x.read_string(); }},
                    {"permissions", true, [&](RecordReader& x) { e.permissions = x.read_string_list(); }},
                });
  return e;
}

MarketplaceCatalog read_catalog(RecordReader& r) {
  MarketplaceCatalog c;
  r.read_struct(
      "MarketplaceCatalog",
      {
          {"plugins", true,
           [&](RecordReader& x) { x.read_seq([&](RecordReader& y) { c.plugins.push_back(read_entry(y)); }); }},
      });
  return c;
}

// T appears only in the result type and cannot be deduced, so callers name it, as in
// parse_document<PluginManifest>.
template <class T, class F>
Result<T> parse_document(std::string_view text, F read) {
  try {
    RecordReader r(text);
    T value = read(r);
    // The value is returned only once finish has passed as well; if it throws, the record already
    // read is dropped.
    r.finish();
    return value;
  } catch (const DecodeError& e) {
    return err(e.what());
  }
}

// The first test looks at the link itself, so a dangling link counts as existing.
// load_marketplace_catalog then stops at that candidate and reports the read error instead of
// moving on to the next.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) || fs::exists(p, ec);
}

}  // namespace

Result<PluginManifest> parse_plugin_manifest(std::string_view text) {
  return parse_document<PluginManifest>(text, read_manifest);
}

Result<MarketplaceCatalog> parse_marketplace_catalog(std::string_view text) {
  return parse_document<MarketplaceCatalog>(text, read_catalog);
}

Result<PluginManifest> read_plugin_manifest(const fs::path& folder) {
  DRAVELO_ASSIGN_OR_RETURN(std::string text, read_text_file(folder / kManifestFile));
  return parse_plugin_manifest(text);
}

std::vector<fs::path> marketplace_catalog_candidates(const CatalogLocations& where) {
  std::vector<fs::path> out;
  // With resource_dir "/app/res" the order is "/app/res/marketplace/catalog.json",
  // "/app/res/catalog.json", then the development copy. Without it, the development copy is the
  // only candidate.
  if (where.resource_dir) {
    out.push_back(*where.resource_dir / "marketplace" / "catalog.json");
    out.push_back(*where.resource_dir / "catalog.json");
  }
  out.push_back(where.dev_root / "marketplace" / "catalog.json");
  return out;
}

Result<std::vector<MarketplaceEntry>> load_marketplace_catalog(const CatalogLocations& where) {
  for (const fs::path& candidate : marketplace_catalog_candidates(where)) {
    if (!exists_any(candidate)) continue;
    DRAVELO_ASSIGN_OR_RETURN(std::string text, read_text_file(candidate));
    DRAVELO_ASSIGN_OR_RETURN(MarketplaceCatalog catalog, parse_marketplace_catalog(text));
    // Returning a member of a local does not move it by itself, so the explicit move spares a copy
    // of the entries.
    return std::move(catalog.plugins);
  }
  // Reached only when no candidate exists; a catalog that lists no plug-ins succeeds with an empty
  // vector.
  return err("Marketplace catalog not found");
}

ojson to_json(const MarketplaceEntry& e) {
  // Keys are written in the order assigned here, under the same names that read_entry accepts.
  ojson o = ojson::object();
  o["id"] = e.id;
  o["name"] = e.name;
  o["version"] = e.version;
  o["downloadUrl"] = e.download_url;
  o["sha256"] = e.sha256;
  o["permissions"] = e.permissions;
  return o;
}

}  // namespace dravelo::plugins
