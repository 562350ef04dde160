// Installing plug-ins from the marketplace catalog and running the commands that
// installed plug-ins contribute.

import { failureText, invokeCommand } from "../bridge/bridge";
import { getState } from "../store/store";

export interface MarketplacePlugin {
  id: string;
  name: string;
  version: string;
  permissions?: string[];
}

export interface InstalledPlugin {
  id: string;
  name?: string;
  version?: string;
  commands: Array<{ id: string; title: string }>;
}

export async function listMarketplacePlugins(): Promise<MarketplacePlugin[]> {
  return (await invokeCommand("plugins:list-marketplace")).plugins;
}

export async function listInstalledPlugins(): Promise<InstalledPlugin[]> {
  return (await invokeCommand("plugins:list-installed")).plugins;
}

/** The installed plug-ins with the commands they contribute, as the host lists them. */
export async function listInstalledPluginCommands() {
  const { plugins } = await invokeCommand("plugins:list-installed", {});
  return plugins;
}

export async function installPlugin(id: string): Promise<void> {
  const s = getState();
  s.setGitOpLoading(true);
  try {
    await invokeCommand("plugins:install", { id });
    getState().showToast(`Installed plugin ${id}`);
    getState().setShowPlugins(true);
  } catch (e) {
    getState().setError(failureText(e, "Plugin install failed"));
  } finally {
    getState().setGitOpLoading(false);
  }
}

export async function invokePlugin(id: string, method: string): Promise<void> {
  try {
    const { result } = await invokeCommand("plugins:invoke", {
      id,
      method,
      params: { repoPath: getState().activeRepoPath ?? "" },
    });
    getState().showToast(result ? result : "Plugin invoked");
  } catch (e) {
    getState().setError(failureText(e, "Plugin invoke failed"));
  }
}
