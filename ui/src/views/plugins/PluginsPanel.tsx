// The plug-ins panel: the marketplace catalog with an install button per entry and,
// for installed plug-ins, a button per contributed command. A plug-in runs as a
// program with the user's rights, so installing one asks first and names the
// permissions it declares.

import { useCallback, useEffect, useRef, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { dispatcher, failureText } from "../../dispatcher";
import type { InstalledPlugin, MarketplacePlugin } from "../../dispatcher/plugins";
import { getState, useStore } from "../../store/store";

export function installConfirmMessage(entry: MarketplacePlugin): string {
  const permissions = entry.permissions ?? [];
  const asks = permissions.length ? `It asks for: ${permissions.join(", ")}.` : "It declares no permissions.";
  return `Install ${entry.name} (${entry.id} · v${entry.version})? A plug-in runs as a program on this computer with your rights. ${asks}`;
}

export function PluginsPanel() {
  const show = useStore((s) => s.showPlugins);
  const [catalog, setCatalog] = useState<MarketplacePlugin[]>([]);
  const [installed, setInstalled] = useState<InstalledPlugin[]>([]);
  const [loading, setLoading] = useState(false);
  const [confirming, setConfirming] = useState<MarketplacePlugin | null>(null);
  const mounted = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [entries, plugins] = await Promise.all([dispatcher.listMarketplacePlugins(), dispatcher.listInstalledPlugins()]);
      if (!mounted.current) return;
      setCatalog(entries);
      setInstalled(plugins);
    } catch (e) {
      getState().setError(failureText(e, "Failed to load plugins"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    if (show) void load();
    return () => {
      mounted.current = false;
    };
  }, [show, load]);

  if (!show) return null;

  const install = async (entry: MarketplacePlugin) => {
    setConfirming(null);
    await dispatcher.installPlugin(entry.id);
    await load();
  };

  let body;
  if (loading) {
    body = <p className="text-sm text-muted">Loading plugins…</p>;
  } else if (catalog.length === 0) {
    body = <p className="text-sm text-muted">No plugins in marketplace catalog</p>;
  } else {
    body = (
      <ul className="space-y-2">
        {catalog.map((entry) => {
          const plugin = installed.find((p) => p.id === entry.id);
          return (
            <li key={entry.id} data-plugin={entry.id} className="flex items-center gap-3 rounded border border-border px-3 py-2">
              <div className="min-w-0 flex-1">
                <div className="truncate text-sm">{entry.name}</div>
                <div className="truncate text-xs text-muted">
                  {entry.id} · v{entry.version}
                </div>
              </div>
              {!plugin && (
                <button
                  type="button"
                  className="rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover"
                  onClick={() => setConfirming(entry)}
                >
                  Install
                </button>
              )}
              {plugin && plugin.commands.length > 0 && (
                <div className="flex flex-wrap justify-end gap-1">
                  {plugin.commands.map((cmd) => (
                    <button
                      key={cmd.id}
                      type="button"
                      title={cmd.id}
                      className="rounded border border-border px-2 py-1 text-xs hover:bg-surface-elevated"
                      onClick={() => void dispatcher.invokePlugin(plugin.id, cmd.id)}
                    >
                      {cmd.title}
                    </button>
                  ))}
                </div>
              )}
              {plugin && plugin.commands.length === 0 && <span className="text-xs text-muted">Installed · no contributed commands</span>}
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <section aria-label="Plugins" data-region="Plugins" className="shrink-0 border-t border-border bg-surface">
      <div className="flex items-center px-3 py-1">
        <h2 className="flex-1 text-xs font-semibold uppercase tracking-wide text-muted">Plugins</h2>
        <button
          type="button"
          className="rounded border border-border px-2 py-0.5 text-xs hover:bg-surface-elevated"
          onClick={() => getState().setShowPlugins(false)}
        >
          Close
        </button>
      </div>
      <div className="max-h-56 overflow-y-auto px-3 pb-2">{body}</div>
      {confirming && (
        <ConfirmDialog
          title="Install plugin"
          message={installConfirmMessage(confirming)}
          confirmLabel="Install"
          onConfirm={() => void install(confirming)}
          onCancel={() => setConfirming(null)}
        />
      )}
    </section>
  );
}
