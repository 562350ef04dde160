// The command palette: built-in, tool, repository, branch and plug-in commands,
// and, once the user types, the files of the active repository.

import { useEffect, useMemo, useRef, useState } from "react";
import { DEFAULT_HOTKEY_COMMAND_PALETTE } from "../../store/defaults";
import { getState, repoDisplayName, useStore } from "../../store/store";
import { builtinCommands, loadPluginCommands, paletteActions, quietListDir, runPaletteCommand } from "./paletteCommands";
import { collectRepoFiles, generatedCommands, visibleCommands, type PluginCommand } from "./paletteModel";
import { VisibleText } from "../../components/VisibleText";

interface FileIndex {
  repo: string;
  paths: string[];
}

export function CommandPalette() {
  const repos = useStore((s) => s.repos);
  const branches = useStore((s) => s.branches);
  const tools = useStore((s) => s.externalTools);
  const activeRepo = useStore((s) => s.activeRepoPath);
  const hotkey = useStore((s) => s.hotkeyCommandPalette);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [plugins, setPlugins] = useState<PluginCommand[]>([]);
  const [index, setIndex] = useState<FileIndex | null>(null);
  const [indexing, setIndexing] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  const listRef = useRef<HTMLUListElement | null>(null);

  useEffect(() => {
    input.current?.focus();
    let live = true;
    void loadPluginCommands().then((p) => live && setPlugins(p));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!activeRepo || index?.repo === activeRepo) return;
    let live = true;
    setIndexing(true);
    void collectRepoFiles(quietListDir(activeRepo))
      .then((paths) => {
        // An index finished after the palette closed or the repository changed is dropped.
        if (live && getState().activeRepoPath === activeRepo) setIndex({ repo: activeRepo, paths });
      })
      .finally(() => live && setIndexing(false));
    return () => {
      live = false;
    };
  }, [activeRepo, index?.repo]);

  const items = useMemo(() => {
    const fileIndex = index && index.repo === activeRepo ? index.paths : [];
    const generated = generatedCommands(
      {
        activeRepoPath: activeRepo,
        repos: repos.map((r) => ({ path: r.path, name: repoDisplayName(r) })),
        branches,
        externalTools: tools,
        plugins,
        fileIndex,
        query,
      },
      paletteActions,
    );
    return visibleCommands([...builtinCommands(), ...generated], query);
  }, [activeRepo, repos, branches, tools, plugins, index, query]);

  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  const close = () => getState().setShowCommandPalette(false);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") setSelected((i) => Math.min(i + 1, Math.max(items.length - 1, 0)));
    else if (e.key === "ArrowUp") setSelected((i) => Math.max(i - 1, 0));
    else if (e.key === "Enter") {
      const item = items[selected];
      if (item) runPaletteCommand(item);
    } else if (e.key === "Escape") close();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  const fileCount = index && index.repo === activeRepo ? index.paths.length : 0;
  let hint = "Ctrl+K";
  const paletteKey = hotkey || DEFAULT_HOTKEY_COMMAND_PALETTE;
  if (paletteKey && paletteKey !== "Ctrl+K") hint += ` · ${paletteKey}`;
  if (activeRepo) hint += indexing ? " · indexing files…" : ` · ${fileCount} files`;

  return (
    <div className="fixed inset-0 z-[70] flex items-start justify-center bg-black/50 pt-[12vh]" onMouseDown={close}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        className="w-full max-w-xl rounded-lg border border-border bg-surface text-foreground shadow-xl"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <input
          ref={input}
          className="w-full rounded-t-lg border-b border-border bg-surface-elevated px-3 py-2 text-sm outline-none"
          placeholder="Type a command or file path…"
          aria-label="Command or file"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <p className="px-3 py-1 text-xs text-muted" data-testid="palette-hint">
          {hint}
        </p>
        {items.length === 0 ? (
          <p className="px-3 py-2 text-sm text-muted">No matching commands or files</p>
        ) : (
          <ul ref={listRef} role="listbox" aria-label="Commands" className="max-h-80 overflow-y-auto pb-1">
            {items.map((item, i) => (
              <li
                key={item.id}
                role="option"
                aria-selected={i === selected}
                className={`flex cursor-pointer items-center gap-2 px-3 py-1 text-sm ${
                  i === selected ? "bg-primary/20 text-primary" : "hover:bg-surface-elevated"
                }`}
                onClick={() => runPaletteCommand(item)}
              >
                <span className="min-w-0 flex-1 truncate">
                  <VisibleText text={item.label} />
                </span>
                <span className="shrink-0 text-xs text-muted">{item.group}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
