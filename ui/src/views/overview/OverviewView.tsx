// The Overview: the repository's file tree, loaded folder by folder as they open,
// beside the repository's README rendered as Markdown, or the text of the file
// selected in the tree.

import { memo, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { ContextMenuHost, useContextMenu } from "../../components/ContextMenu";
import { fileMenuItems } from "../../components/fileMenu";
import { ResizeHandle } from "../../components/ResizeHandle";
import { dispatcher, failureText } from "../../dispatcher";
import { joinRepoPath } from "../../lib/paths";
import { platformTexts } from "../../lib/platform";
import { MissingRepoFolder } from "../../components/MissingRepoFolder";
import { getState, useStore } from "../../store/store";
import type { DirEntry, FileRead } from "../../store/types";
import { dragPane, useFittedWidth } from "../../components/paneLayout";
import { FileIcon } from "./FileIcon";
import { fileIconKind, findReadme, isMarkdownPath } from "./fileIcons";
import { MarkdownDocument } from "../../components/LazyMarkdownDocument";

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
}

const NO_DOC: DocState = { name: "README", content: null, binary: false, truncated: false, loading: false };

interface TreeRowsProps {
  entries: readonly DirEntry[];
  depth: number;
  loaded: ReadonlyMap<string, DirEntry[]>;
  expanded: ReadonlySet<string>;
  selected: string | null;
  onClick: (entry: DirEntry) => void;
  onMenu: (event: ReactMouseEvent, entry: DirEntry) => void;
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
              title={entry.path}
              data-path={entry.path}
              onClick={() => onClick(entry)}
              onContextMenu={(e) => onMenu(e, entry)}
            >
              <span className="w-3 shrink-0 text-center text-xs text-muted">{isDir ? (open ? "▾" : "▸") : ""}</span>
              <FileIcon kind={fileIconKind(entry.name, entry.kind, open)} />
              <span className="truncate font-mono text-xs">{entry.name}</span>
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
  const menu = useContextMenu<DirEntry>();
  const texts = revealTexts();

  const showRead = (name: string, read: FileRead | null) => ({
    name,
    content: read && !read.binary ? read.content : null,
    binary: !!read?.binary,
    truncated: !!read?.truncated,
    loading: false,
  });

  useEffect(() => {
    live.current = true;
    void (async () => {
      const entries = await dispatcher.listRepoDir();
      if (!live.current) return;
      setRoot(entries);
      const readme = findReadme(entries);
      if (!readme) {
        setDoc(NO_DOC);
        return;
      }
      const request = ++docRequest.current;
      setDoc({ ...NO_DOC, name: readme.title, loading: true });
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

  // The root and every folder read so far, listed again: what was deleted outside
  // leaves the tree, and the README is read afresh.
  const reloadTree = useCallback(async () => {
    const entries = await dispatcher.listRepoDir();
    if (!live.current) return;
    setRoot(entries);
    const folders = [...requested.current];
    const listed = await Promise.all(folders.map((folder) => dispatcher.listDirAt(repoPath, folder).catch(() => null)));
    if (!live.current) return;
    const next = new Map<string, DirEntry[]>();
    folders.forEach((folder, i) => {
      const kids = listed[i];
      if (kids) next.set(folder, kids);
      else requested.current.delete(folder);
    });
    setChildren(next);
    const readme = findReadme(entries);
    const request = ++docRequest.current;
    const read = readme ? await dispatcher.readFileAt(repoPath, readme.name).catch(() => null) : null;
    if (live.current && docRequest.current === request) setDoc(readme && read ? showRead(readme.title, read) : NO_DOC);
  }, [repoPath]);

  const openFile = useCallback(
    async (path: string) => {
      setSelected(path);
      const request = ++docRequest.current;
      setDoc((d) => ({ ...d, name: path, loading: true }));
      let read: FileRead;
      try {
        read = await dispatcher.readFileAt(repoPath, path);
      } catch (e) {
        if (!live.current || docRequest.current !== request) return;
        // A file deleted outside since the tree was read is said to be so, and the tree follows.
        const slash = path.lastIndexOf("/");
        const folder = slash < 0 ? undefined : path.slice(0, slash);
        const siblings = await dispatcher.listDirAt(repoPath, folder).catch(() => null);
        if (!live.current) return;
        const gone = !siblings?.some((entry) => entry.path === path);
        getState().setError(gone ? `${path} was deleted outside the program.` : failureText(e, "Failed to read file"));
        if (gone) {
          setSelected(null);
          await reloadTree();
        } else if (docRequest.current === request) {
          setDoc(showRead(path, null));
        }
        return;
      }
      if (live.current && docRequest.current === request) setDoc(showRead(path, read));
    },
    [repoPath, reloadTree],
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

  const onClick = useCallback(
    (entry: DirEntry) => {
      if (entry.kind === "dir") void toggleFolder(entry.path);
      else void openFile(entry.path);
    },
    [toggleFolder, openFile],
  );

  const onMenuSelect = (id: string, entry: DirEntry) => {
    const absolute = joinRepoPath(repoPath, entry.path);
    if (id === "history") dispatcher.openFileHistory(entry.path);
    else if (id === "explorer") void dispatcher.revealInExplorer(absolute);
    else if (id === "terminal") void dispatcher.openTerminalAt(absolute).catch((e) => getState().setError(failureText(e, "Failed to open terminal")));
    else if (id.startsWith("tool:")) void dispatcher.runExternalToolById(id.slice(5), absolute);
    else if (id === "copy-path") void dispatcher.copyPathToClipboard(absolute);
  };
  const menuItems = menu.state ? fileMenuItems(tools).filter((item) => item.id !== "history" || menu.state!.data.kind === "file") : [];

  // A README, a Markdown file, or a file named "readme" at the root reads as Markdown.
  const markdown =
    doc.content !== null &&
    !doc.binary &&
    (selected === null || isMarkdownPath(selected) || isMarkdownPath(doc.name) || doc.name.toLowerCase() === "readme");

  let body;
  if (doc.loading) body = <p className="text-sm text-muted">Loading…</p>;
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
        {markdown ? (
          <MarkdownDocument text={doc.content} path={doc.name} repoPath={repoPath} onOpenFile={(p) => void openLinkedFile(p)} />
        ) : (
          <pre className="whitespace-pre-wrap break-words font-mono text-xs">{doc.content}</pre>
        )}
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
              {doc.name}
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
