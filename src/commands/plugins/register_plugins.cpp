/*
 * Connects four plug-in commands to the store, the catalog and the invoker. Each handler works out
 * the folders of the running host anew, makes its call and wraps the result in a JSON object; a
 * failed call returns its error before any output is built. No state is kept here between calls.
 */
#include "commands/plugins/plugin_invoke.hpp"
#include "commands/plugins/plugin_records.hpp"
#include "commands/plugins/plugin_store.hpp"
#include "lib/router.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

using namespace plugins;

CommandResult plugins_list_marketplace(Call& c) {
  DRAVELO_ASSIGN_OR_RETURN(std::vector<MarketplaceEntry> entries, load_marketplace_catalog(catalog_locations(c.app())));
  ojson list = ojson::array();
  for (const auto& e : entries) list.push_back(to_json(e));
  ojson out = ojson::object();
  out["plugins"] = std::move(list);
  return JsonText(out);
}

CommandResult plugins_list_installed(Call& c) {
  AppState& state = c.state();
  PluginPlaces places = plugin_places(state, c.app());
  // Must come before the listing: an earlier copy that an interrupted installation had moved aside
  // is put back first, so the plug-in shows up again.
  clear_staging_leftovers(places);
  DRAVELO_ASSIGN_OR_RETURN(ojson out, list_installed_plugins(places.plugin_root));
  return JsonText(out);
}

CommandResult plugins_install(Call& c) {
  AppState& state = c.state();
  std::string id = c.args.text("id");
  DRAVELO_ASSIGN_OR_RETURN(InstallResult installed, install_plugin(plugin_places(state, c.app()), id));
  ojson out = ojson::object();
  out["id"] = installed.id;
  // JSON text has to be UTF-8 while a path may hold other bytes, so this is a form for display and
  // may differ from the real path.
  out["path"] = lossy_utf8(installed.path.native());
  return JsonText(out);
}

CommandResult plugins_invoke(Call& c) {
  AppState& state = c.state();
  std::string id = c.args.text("id");
  std::string method = c.args.text("method");
  json params = c.args.value("params");
  DRAVELO_ASSIGN_OR_RETURN(std::string result,
                           invoke_plugin(plugin_places(state, c.app()).plugin_root, id, method, params));
  json out = json::object();
  // The result is a std::string and goes in as a JSON string; if it holds JSON itself, the
  // receiver has to parse it a second time.
  out["result"] = result;
  return JsonText(out);
}

}  // namespace

void register_plugins_commands(CommandTable& table) {
  table.add("plugins_list_marketplace", Shape::Sync, plugins_list_marketplace);
  table.add("plugins_list_installed", Shape::Sync, plugins_list_installed);
  table.add("plugins_install", Shape::Sync, plugins_install);
  table.add("plugins_invoke", Shape::Sync, plugins_invoke);
}

}  // namespace dravelo
