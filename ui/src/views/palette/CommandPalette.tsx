// The command palette: built-in, tool, repository, branch and plug-in commands,
// and, once the user types, the files of the active repository.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { DEFAULT_HOTKEY_COMMAND_PALETTE } from "../../store/defaults";
import { getState, repoDisplayName, useStore } from "../../store/store";
import { builtinCommands, loadPluginCommands, paletteActions, quietListDir, runPaletteCommand } from "./paletteCommands";
import { collectRepoFiles, fileCommands, generatedCommands, indexCommands, rankCommands, type PluginCommand } from "./paletteModel";
import { VisibleText } from "../../components/VisibleText";
import { useRowWindow } from "../../lib/rowWindow";

/** The height of a row of the list. */
const PALETTE_ROW_HEIGHT = 28;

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

  // The commands the query does not change are ordered once; each key typed only
  // scores them and orders the file matches.
  const commands = useMemo(
    () =>
      indexCommands([
        ...builtinCommands(),
        ...generatedCommands(
          {
            activeRepoPath: activeRepo,
            repos: repos.map((r) => ({ path: r.path, name: repoDisplayName(r) })),
            branches,
            externalTools: tools,
            plugins,
          },
          paletteActions,
        ),
      ]),
    [activeRepo, repos, branches, tools, plugins],
  );
  const items = useMemo(() => {
    const fileIndex = index && index.repo === activeRepo ? index.paths : [];
    return rankCommands(commands, query, fileCommands(activeRepo, fileIndex, query, paletteActions));
  }, [commands, activeRepo, index, query]);
  // Only the rows near the visible part of the list are drawn: with as many
  // branches as a large clone holds, the list has tens of thousands.
  const rows = useRowWindow<HTMLUListElement>(items.length, PALETTE_ROW_HEIGHT);
  const { scrollToRow, scrollToTop } = rows;

  useEffect(() => {
    scrollToRow(selected);
  }, [selected, scrollToRow]);
  useLayoutEffect(scrollToTop, [query, scrollToTop]);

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
          <ul ref={rows.ref} role="listbox" aria-label="Commands" className="max-h-80 overflow-y-auto pb-1" onScroll={rows.onScroll}>
            <li aria-hidden="true" style={{ height: rows.win.before }} />
            {items.slice(rows.win.first, rows.win.last).map((item, at) => {
              const i = rows.win.first + at;
              return (
                <li
                  key={item.id}
                  role="option"
                  aria-selected={i === selected}
                  style={{ height: PALETTE_ROW_HEIGHT }}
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
              );
            })}
            <li aria-hidden="true" style={{ height: rows.win.after }} />
          </ul>
        )}
      </div>
    </div>
  );
}
