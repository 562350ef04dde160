// The Overview: the repository's file tree, loaded folder by folder as they open,
// beside the repository's README rendered as Markdown, or the text of the file
// selected in the tree.

import { memo, startTransition, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { ContextMenuHost, useContextMenu } from "../../components/ContextMenu";
import { fileMenuItems } from "../../components/fileMenu";
import { ResizeHandle } from "../../components/ResizeHandle";
import { dispatcher, failureText } from "../../dispatcher";
import { joinRepoPath } from "../../lib/paths";
import { platformTexts } from "../../lib/platform";
import { MissingRepoFolder } from "../../components/MissingRepoFolder";
import { getState, useStore } from "../../store/store";
import type { DirEntry, DirEntryKind, FileRead } from "../../store/types";
import { dragPane, useFittedWidth } from "../../components/paneLayout";
import { FileIcon } from "./FileIcon";
import { fileIconKind, findReadme, isMarkdownPath } from "./fileIcons";
import { MarkdownDocument } from "../../components/LazyMarkdownDocument";
import { ShownName } from "../../components/ShownName";
import { BidiNotice, VisibleText } from "../../components/VisibleText";
import { revealBytes } from "../../lib/carriedText";
import { hasBidiControls, revealHidden } from "../../lib/hiddenText";

/** The texts that name the file manager of the system the window runs on. */
function revealTexts() {
  const windows = platformTexts().windows;
  const name = windows ? "Explorer" : "File Manager";
  return {
    reveal: `Reveal in ${name}`,
    binary: `Binary file — use Reveal in ${name} to open it.`,
  };
}

interface DocState {
  name: string;
  content: string | null;
  binary: boolean;
  truncated: boolean;
  loading: boolean;
  /** The file shown is no longer on disk. */
  gone?: boolean;
  /** The entry shown is a symbolic link holding this text. */
  link?: string;
  /** Why the file a link leads to is not shown (it leads out of the repository, to a folder, to nothing). */
  refused?: string;
  /** The entry shown is a special file of this kind, never opened. */
  special?: DirEntryKind;
}

const NO_DOC: DocState = { name: "README", content: null, binary: false, truncated: false, loading: false };

/** The host's answer for a path that is no file (deleted, or a folder now). */
const NOT_A_FILE = "Not a file";

/** What the preview says of a file deleted outside the program. */
export const deletedText = (path: string) => `${path} was deleted outside the program`;

/** How the tree and the preview name a special file. */
export const SPECIAL_KIND_TEXTS: Readonly<Record<string, string>> = {
  fifo: "named pipe (FIFO)",
  socket: "socket",
  device: "device",
};

/** What the preview says of a special file, which it never opens. */
export const specialText = (kind: DirEntryKind) => `A ${SPECIAL_KIND_TEXTS[kind] ?? "special file"} is not a file that can be shown.`;

/** Whether the entry is a FIFO, a socket or a device. */
const isSpecial = (kind: DirEntryKind) => kind !== "dir" && kind !== "file" && kind !== "link";

interface TreeRowsProps {
  entries: readonly DirEntry[];
  depth: number;
  loaded: ReadonlyMap<string, DirEntry[]>;
  expanded: ReadonlySet<string>;
  selected: string | null;
  onClick: (entry: DirEntry) => void;
  onMenu: (event: ReactMouseEvent, entry: DirEntry) => void;
}

const showRead = (name: string, read: FileRead | null): DocState => ({
  name,
  content: read && !read.binary ? read.content : null,
  binary: !!read?.binary,
  truncated: !!read?.truncated,
  loading: false,
});

/**
 * The preview of a link or a special file. A special file is never opened. A link is
 * read through the host, which follows it only inside the repository: the file it
 * leads to is shown, or why it is not.
 */
async function entryDoc(repoPath: string, entry: DirEntry): Promise<DocState> {
  if (entry.kind !== "link") return { ...NO_DOC, name: entry.path, special: entry.kind };
  const link = entry.target ?? "";
  try {
    return { ...showRead(entry.path, await dispatcher.readFileAt(repoPath, entry.path)), link };
  } catch (e) {
    return { ...NO_DOC, name: entry.path, link, refused: failureText(e, "Failed to read file") };
  }
}

const TreeRows = memo(function TreeRows({ entries, depth, loaded, expanded, selected, onClick, onMenu }: TreeRowsProps) {
  return (
    <>
      {entries.map((entry) => {
        const isDir = entry.kind === "dir";
        const open = isDir && expanded.has(entry.path);
        const kids = open ? loaded.get(entry.path) : undefined;
        return (
          <li key={entry.path}>
            <button
              type="button"
              style={{ paddingLeft: 8 + 12 * depth }}
              className={`flex w-full items-center gap-1.5 py-0.5 pr-2 text-left ${
                entry.path === selected ? "bg-primary/20 text-primary" : "hover:bg-surface-elevated"
              }`}
              aria-expanded={isDir ? open : undefined}
              title={revealHidden(revealBytes(entry.kind === "link" ? `${entry.path} → ${entry.target ?? ""}` : entry.path))}
              data-path={entry.path}
              data-kind={entry.kind}
              onClick={() => onClick(entry)}
              onContextMenu={(e) => onMenu(e, entry)}
            >
              <span className="w-3 shrink-0 text-center text-xs text-muted">{isDir ? (open ? "▾" : "▸") : ""}</span>
              <FileIcon kind={fileIconKind(entry.name, entry.kind, open)} />
              <span className="truncate font-mono text-xs">
                <ShownName text={entry.name} />
                {entry.kind === "link" && (
                  <span className="text-muted" data-link-target>
                    {" → "}
                    <ShownName text={entry.target ?? ""} />
                  </span>
                )}
              </span>
              {isSpecial(entry.kind) && <span className="ml-auto shrink-0 text-[10px] text-muted">{SPECIAL_KIND_TEXTS[entry.kind]}</span>}
            </button>
            {kids && kids.length > 0 && (
              <ul>
                <TreeRows
                  entries={kids}
                  depth={depth + 1}
                  loaded={loaded}
                  expanded={expanded}
                  selected={selected}
                  onClick={onClick}
                  onMenu={onMenu}
                />
              </ul>
            )}
          </li>
        );
      })}
    </>
  );
});

function RepoOverview({ repoPath }: { repoPath: string }) {
  const width = useFittedWidth("fileList");
  const tools = useStore((s) => s.externalTools);
  const [root, setRoot] = useState<DirEntry[]>([]);
  const [children, setChildren] = useState<ReadonlyMap<string, DirEntry[]>>(new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const [doc, setDoc] = useState<DocState>(NO_DOC);
  const requested = useRef(new Set<string>());
  const live = useRef(true);
  const docRequest = useRef(0);
  /**
   * The path on disk of the file the preview shows, and whether it is the README shown when
   * nothing is selected; with the tree's entry when that is a link or a special file.
   */
  const docPath = useRef<{ path: string; readme: boolean; entry?: DirEntry } | null>(null);
  const filesChanged = useStore((s) => s.filesChangedOutside);
  const filesChangedSeen = useRef(filesChanged);
  const menu = useContextMenu<DirEntry>();
  const texts = revealTexts();

  useEffect(() => {
    live.current = true;
    void (async () => {
      const entries = await dispatcher.listRepoDir();
      if (!live.current) return;
      const readme = findReadme(entries);
      // The first listing is drawn in a render that a click or a key interrupts:
      // a tab chosen while the repository opens is not held up by the tree.
      startTransition(() => {
        setRoot(entries);
        if (readme) setDoc({ ...NO_DOC, name: readme.title, loading: true });
        else setDoc(NO_DOC);
      });
      if (!readme) return;
      const request = ++docRequest.current;
      docPath.current = { path: readme.name, readme: true };
      // Read the file by the name it has on disk: names differ in case only on
      // file systems that tell them apart.
      const read = await dispatcher.readRepoFile(readme.name);
      if (live.current && docRequest.current === request) setDoc(showRead(readme.title, read));
    })();
    return () => {
      live.current = false;
    };
    // The component is keyed by the repository: this runs once per repository shown.
  }, []);

  /**
   * Reads the tree again after files changed on disk: every folder listed so far is listed
   * again (one gone is closed and forgotten), the selection stays where its file still is,
   * and the preview shows the file as it is now (the README found again when it was the
   * README that went).
   */
  const reloadFromDisk = useCallback(async () => {
    const listed = await dispatcher.listDirAt(repoPath, undefined).catch(() => null);
    if (!live.current || listed === null) return;
    const folders = [...requested.current];
    const lists = await Promise.all(folders.map((f) => dispatcher.listDirAt(repoPath, f).catch(() => null)));
    if (!live.current) return;
    const nextChildren = new Map<string, DirEntry[]>();
    folders.forEach((folder, i) => {
      const list = lists[i];
      if (list) nextChildren.set(folder, list);
      else requested.current.delete(folder);
    });
    const exists = new Set<string>(listed.map((e) => e.path));
    for (const list of nextChildren.values()) for (const e of list) exists.add(e.path);
    const same = (a: readonly DirEntry[] | undefined, b: readonly DirEntry[]) => !!a && JSON.stringify(a) === JSON.stringify(b);
    setRoot((prev) => (same(prev, listed) ? prev : listed));
    setChildren((prev) => {
      const kept = new Map<string, DirEntry[]>();
      for (const [folder, list] of nextChildren) kept.set(folder, same(prev.get(folder), list) ? prev.get(folder)! : list);
      return kept;
    });
    setExpanded((prev) => {
      const kept = [...prev].filter((p) => nextChildren.has(p));
      return kept.length === prev.size ? prev : new Set(kept);
    });
    setSelected((prev) => (prev !== null && !exists.has(prev) ? null : prev));

    const readme = findReadme(listed);
    const shown = docPath.current ?? (readme ? { path: readme.name, readme: true } : null);
    if (shown === null) return;
    // The README that was shown went: the one there now (renamed, say) takes its place.
    const target = shown.readme && readme ? { path: readme.name, readme: true } : { path: shown.path, readme: shown.readme };
    const request = ++docRequest.current;
    const fresh = shown.entry ? [listed, ...nextChildren.values()].flat().find((e) => e.path === shown.path) : undefined;
    if (fresh && fresh.kind !== "file" && fresh.kind !== "dir") {
      // A link or a special file: shown again as it is listed now. One that became a
      // file, or went, is read as any file is.
      const next = await entryDoc(repoPath, fresh);
      if (!live.current || docRequest.current !== request) return;
      docPath.current = { path: fresh.path, readme: false, entry: fresh };
      setDoc((d) => (JSON.stringify(d) === JSON.stringify(next) ? d : next));
      return;
    }
    let read: FileRead | null = null;
    try {
      read = await dispatcher.readFileAt(repoPath, target.path);
    } catch {
      read = null;
    }
    if (!live.current || docRequest.current !== request) return;
    if (read) {
      const fresh = showRead(target.readme && readme ? readme.title : target.path, read);
      docPath.current = target;
      setDoc((d) =>
        d.name === fresh.name && d.content === fresh.content && d.binary === fresh.binary && d.truncated === fresh.truncated && !d.gone ? d : fresh,
      );
      return;
    }
    // A file selected keeps its place: the preview says it went, and shows it again if it comes back.
    if (target.readme) docPath.current = null;
    setDoc(target.readme ? NO_DOC : { ...NO_DOC, name: target.path, gone: true });
  }, [repoPath]);

  useEffect(() => {
    if (filesChangedSeen.current === filesChanged) return;
    filesChangedSeen.current = filesChanged;
    void reloadFromDisk();
  }, [filesChanged, reloadFromDisk]);

  const openFile = useCallback(
    async (path: string) => {
      setSelected(path);
      const request = ++docRequest.current;
      docPath.current = { path, readme: false };
      setDoc((d) => ({ ...d, name: path, loading: true, gone: false }));
      let read: FileRead | null = null;
      try {
        read = await dispatcher.readFileAt(repoPath, path);
      } catch (e) {
        if (!live.current || docRequest.current !== request) return;
        // A file deleted outside since the tree was read is no longer in its folder;
        // one still listed there (a socket, say) keeps the host's text.
        const slash = path.lastIndexOf("/");
        const siblings = await dispatcher.listDirAt(repoPath, slash < 0 ? undefined : path.slice(0, slash)).catch(() => null);
        if (!live.current || docRequest.current !== request) return;
        if (e !== NOT_A_FILE || siblings?.some((entry) => entry.path === path)) {
          getState().setError(failureText(e, "Failed to read file"));
          setDoc(showRead(path, null));
          return;
        }
        // Deleted outside: say so in the preview, and read the tree again.
        setSelected(null);
        setDoc({ ...NO_DOC, name: path, gone: true });
        void reloadFromDisk();
        return;
      }
      if (live.current && docRequest.current === request) setDoc(showRead(path, read));
    },
    [repoPath, reloadFromDisk],
  );

  // A link in a document opens the file it names when there is one; a link to
  // nothing leaves the document as it is.
  const openLinkedFile = useCallback(
    async (path: string) => {
      let read: FileRead;
      try {
        read = await dispatcher.readFileAt(repoPath, path);
      } catch {
        return;
      }
      if (!live.current) return;
      ++docRequest.current;
      docPath.current = { path, readme: false };
      setSelected(path);
      setDoc(showRead(path, read));
    },
    [repoPath],
  );

  const toggleFolder = useCallback(async (path: string) => {
    setSelected(path);
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
    if (requested.current.has(path)) return;
    requested.current.add(path);
    const entries = await dispatcher.listRepoDir(path);
    if (live.current) setChildren((prev) => new Map(prev).set(path, entries));
  }, []);

  const openEntry = useCallback(
    async (entry: DirEntry) => {
      setSelected(entry.path);
      const request = ++docRequest.current;
      docPath.current = { path: entry.path, readme: false, entry };
      if (entry.kind === "link") setDoc({ ...NO_DOC, name: entry.path, link: entry.target ?? "", loading: true });
      const next = await entryDoc(repoPath, entry);
      if (live.current && docRequest.current === request) setDoc(next);
    },
    [repoPath],
  );

  const onClick = useCallback(
    (entry: DirEntry) => {
      if (entry.kind === "dir") void toggleFolder(entry.path);
      else if (entry.kind === "file") void openFile(entry.path);
      else void openEntry(entry);
    },
    [toggleFolder, openFile, openEntry],
  );

  const onMenuSelect = (id: string, entry: DirEntry) => {
    const absolute = joinRepoPath(repoPath, entry.path);
    if (id === "history") dispatcher.openFileHistory(entry.path);
    else if (id === "explorer") void dispatcher.revealInExplorer(absolute);
    else if (id === "terminal") void dispatcher.openTerminalAt(absolute).catch((e) => getState().setError(failureText(e, "Failed to open terminal")));
    else if (id.startsWith("tool:")) void dispatcher.runExternalToolById(id.slice(5), absolute);
    else if (id === "copy-path") void dispatcher.copyPathToClipboard(absolute);
  };
  // A special file is only revealed or named: a tool handed a FIFO would wait on it.
  const menuItems = menu.state
    ? fileMenuItems(tools).filter((item) => {
        const kind = menu.state!.data.kind;
        if (isSpecial(kind)) return item.id === "explorer" || item.id === "copy-path";
        return item.id !== "history" || kind === "file" || kind === "link";
      })
    : [];

  // A README, a Markdown file, or a file named "readme" at the root reads as Markdown.
  const markdown =
    doc.content !== null &&
    !doc.binary &&
    (selected === null || isMarkdownPath(selected) || isMarkdownPath(doc.name) || doc.name.toLowerCase() === "readme");

  let body;
  if (doc.loading) body = <p className="text-sm text-muted">Loading…</p>;
  else if (doc.gone) body = <p className="text-sm text-muted">{deletedText(revealHidden(revealBytes(doc.name)))}</p>;
  else if (doc.special) body = <p className="text-sm text-muted">{specialText(doc.special)}</p>;
  else if (doc.refused !== undefined) body = <p className="text-sm text-muted">The file it leads to is not shown: {doc.refused}</p>;
  else if (doc.binary) body = <p className="text-sm text-muted">{texts.binary}</p>;
  else if (doc.content === null) body = <p className="text-sm text-muted">No README found. Select a file in the tree to preview it.</p>;
  else {
    const note = doc.truncated && (
      <p className="mb-3 rounded border border-border bg-surface-elevated px-2 py-1 text-xs text-muted">
        Preview truncated (file exceeds size limit).
      </p>
    );
    body = (
      <>
        {note}
        {hasBidiControls(doc.content) && <BidiNotice />}
        {markdown ? (
          <MarkdownDocument text={doc.content} path={doc.name} repoPath={repoPath} onOpenFile={(p) => void openLinkedFile(p)} />
        ) : (
          <pre className="whitespace-pre-wrap break-words font-mono text-xs">
            <VisibleText text={doc.content} />
          </pre>
        )}
      </>
    );
  }
  // A link names what it holds above whatever is shown of the file it leads to.
  if (doc.link !== undefined && !doc.loading && !doc.gone) {
    body = (
      <>
        <p className="mb-3 text-sm" data-testid="link-target">
          Symbolic link to{" "}
          <code className="font-mono">
            <ShownName text={doc.link} />
          </code>
        </p>
        {body}
      </>
    );
  }

  return (
    <section aria-label="Overview" className="flex min-h-0 flex-1">
      <div className="flex shrink-0 flex-col border-r border-border" style={{ width }}>
        <div className="flex items-center justify-between border-b border-border px-3 py-1.5">
          <h2 className="text-xs font-semibold uppercase tracking-wide text-muted">Files</h2>
          <button type="button" className="text-xs text-primary hover:underline" onClick={() => void dispatcher.revealInExplorer(repoPath)}>
            Reveal
          </button>
        </div>
        <ul className="min-h-0 flex-1 overflow-y-auto py-1" aria-label="Files">
          <TreeRows entries={root} depth={0} loaded={children} expanded={expanded} selected={selected} onClick={onClick} onMenu={menu.open} />
        </ul>
      </div>
      <ResizeHandle label="Resize file list" onDrag={(d) => dragPane("fileList", d, dispatcher.resizeFileList)} />
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex items-center gap-2 border-b border-border px-4 py-2">
          <div className="min-w-0 flex-1">
            <div className="truncate font-semibold" data-testid="document-name">
              <ShownName text={doc.name} />
            </div>
            <div className="text-xs text-muted">Repository overview</div>
          </div>
          <button type="button" className="rounded border border-border px-2 py-0.5 text-xs" onClick={() => getState().openGitignoreEditor(repoPath)}>
            Edit .gitignore
          </button>
          {selected !== null && (
            <button
              type="button"
              className="rounded border border-border px-2 py-0.5 text-xs"
              onClick={() => void dispatcher.revealInExplorer(joinRepoPath(repoPath, selected))}
            >
              {texts.reveal}
            </button>
          )}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-testid="document-body">
          {body}
        </div>
      </div>
      <ContextMenuHost state={menu.state} items={menuItems} onClose={menu.close} onSelect={onMenuSelect} />
    </section>
  );
}

export function OverviewView() {
  const repoPath = useStore((s) => s.activeRepoPath);
  const folderMissing = useStore((s) => s.repoFolderMissing !== null && s.repoFolderMissing === s.activeRepoPath);
  if (!repoPath) {
    return (
      <section aria-label="Overview" className="flex min-h-0 flex-1 flex-col items-center justify-center gap-1">
        <p className="text-lg font-semibold">Welcome to Dravelo Desktop</p>
        <p className="text-sm text-muted">Open a local repository or clone from GitHub to begin.</p>
      </section>
    );
  }
  // Nothing of a folder moved or deleted stays on screen; once it is back it is
  // read afresh.
  if (folderMissing) return <MissingRepoFolder label="Overview" path={repoPath} />;
  // Another repository starts with an empty tree, no selection and its own README;
  // answers for the repository left behind are dropped.
  return <RepoOverview key={repoPath} repoPath={repoPath} />;
}
