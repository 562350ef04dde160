// A Markdown document from the repository (a README or any .md file), rendered as
// GitHub-flavoured Markdown. The file is untrusted: raw HTML in it is shown as text,
// link and image addresses other than relative ones and http, https, irc, ircs,
// mailto and xmpp are dropped, and a link never navigates the window: web links open
// in the outside browser, links to other files of the repository open them in the
// Overview, and "#" links scroll the document. An image from outside the repository
// is not fetched until the user asks (its address would tell its owner who read the
// document, and when): it shows as the name of its host with a "Show" button, which
// shows every such image of the document.
//
// A long document is cut at its headings (or, lacking those, at blank lines) into
// parts (markdownParts) that are parsed and drawn as they scroll into view, so a
// README of half a megabyte does not hold the window up while it is parsed whole.
// The cutting of a long document and the parsing of every part happen in a worker
// (markdownWorker), and only the trees it hands back are drawn here: a part that
// takes too long to parse shows as plain text with a note, and so does a block
// that would draw more elements, or nest them deeper, than the window takes at
// once, the rest of its part drawing as Markdown. Blocks the scan finds nested too
// deeply or too large are cut out as plain text before they are parsed
// (markdownBounds); and a part that fails to draw shows as plain text too,
// leaving the rest.

import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import Markdown, { type Components } from "react-markdown";
import { imageMimeType } from "./DiffPane";
import { ErrorBoundary } from "./ErrorBoundary";
import { LazyBlock } from "./LazyBlock";
import { PlainText } from "./PlainText";
import type { Part, PlainNote } from "./markdownParts";
import type { MdNode } from "./markdownParse";
import { useDocumentParts, useParsedPart } from "./markdownWorker";
import { dispatcher, failureText } from "../dispatcher";
import { getState } from "../store/store";

export { linkDefinitions, MARKDOWN_PART_SIZE, splitMarkdown, type LinkDefinitions } from "./markdownParts";

/**
 * The repository path a relative link of the document `from` points to, or null
 * when it leaves the repository or names no file.
 */
export function resolveRepoLink(from: string, href: string): string | null {
  const target = href.replace(/[?#].*$/, "");
  if (target === "") return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(target);
  } catch {
    return null;
  }
  const parts = decoded.startsWith("/") ? [] : from.split("/").slice(0, -1);
  for (const part of decoded.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.length > 0 ? parts.join("/") : null;
}

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;

const LINE_HEIGHT = 22;

/**
 * An image of the document given by a relative address: the repository's file, read
 * from the working tree (the page's own scheme knows no repository files). One that
 * cannot be read shows its alternative text.
 */
function RepoImage({ repoPath, file, alt }: { repoPath: string; file: string; alt: string }) {
  const [src, setSrc] = useState<string | null>(null);
  const mime = imageMimeType(file);
  useEffect(() => {
    let live = true;
    setSrc(null);
    if (!mime) return;
    dispatcher
      .loadBlobContent(repoPath, file, "worktree")
      .then((blob) => {
        if (live && blob.base64) setSrc(`data:${mime};base64,${blob.base64}`);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [repoPath, file, mime]);
  if (!src) return <span className="text-muted">{alt}</span>;
  return <img src={src} alt={alt} className="inline max-w-full" />;
}

/**
 * The host of an image address that leaves the repository and the app (a web
 * address, or one starting with "//", which names a host too), or null for one
 * inside them.
 */
export function remoteImageHost(src: string): string | null {
  if (!/^(https?:)?\/\//i.test(src)) return null;
  try {
    return new URL(src.startsWith("//") ? `https:${src}` : src).host || null;
  } catch {
    return src.replace(/^(https?:)?\/\//i, "").split(/[/?#]/)[0] || null;
  }
}

interface RemoteImages {
  shown: boolean;
  show: () => void;
}

/** Whether the document's images from outside have been asked for. */
const RemoteImagesContext = createContext<RemoteImages>({ shown: false, show: () => undefined });

/**
 * An image from outside the repository: until the user asks for the document's
 * images, only the name of its host, so that opening the document sends nothing.
 */
function RemoteImage({ src, host, alt }: { src: string; host: string; alt: string }) {
  const { shown, show } = useContext(RemoteImagesContext);
  if (shown) return <img src={src.startsWith("//") ? `https:${src}` : src} alt={alt} referrerPolicy="no-referrer" className="inline max-w-full" />;
  return (
    <span
      data-testid="remote-image"
      title={alt || undefined}
      className="inline-flex items-center gap-1 rounded border border-border bg-surface-elevated px-1.5 py-0.5 text-xs text-muted"
    >
      Image from {host} —{" "}
      <button
        type="button"
        className="text-primary hover:underline"
        onClick={(e) => {
          // A badge is often a link's content: showing it does not follow the link.
          e.preventDefault();
          e.stopPropagation();
          show();
        }}
      >
        Show
      </button>
    </span>
  );
}

const PLAIN_NOTES: Record<PlainNote, string> = {
  nesting: "This part is nested too deeply to draw as Markdown; it is shown as plain text.",
  elements: "This part holds too many elements to draw as Markdown; it is shown as plain text.",
  failed: "This part could not be drawn as Markdown; it is shown as plain text.",
  slow: "This part took too long to read as Markdown; it is shown as plain text.",
};

/** A part of the document shown as the text it is, with a note saying why. */
export function PlainMarkdownPart({ text, reason }: { text: string; reason: PlainNote }) {
  return (
    <div data-testid="markdown-plain" data-reason={reason}>
      <p role="note" className="my-2 rounded border border-border bg-surface-elevated px-2 py-1 text-xs text-muted">
        {PLAIN_NOTES[reason]}
      </p>
      <PlainText text={text} className="whitespace-pre-wrap break-all font-mono text-xs" />
    </div>
  );
}

/** A parser for react-markdown that gives the tree parsed already, in the worker. */
function parsedTree(this: { parser?: unknown }, tree: MdNode) {
  this.parser = () => tree;
}

/** One part, parsed again only when its own text or handlers change. */
const MarkdownPart = memo(function MarkdownPart({ part, components }: { part: Part; components: Components }) {
  if (part.plain) return <PlainMarkdownPart text={part.text} reason={part.plain} />;
  return <ParsedPart text={part.text} components={components} />;
});

/** How long a part being parsed stays blank before its text is shown meanwhile. */
const TEXT_WHILE_PARSING_MS = 200;

/**
 * Whether `text` has been waited for long enough that it is shown as plain text
 * until it is drawn: one read at once does not flash as plain text first.
 */
function useWaitedFor(text: string, pending: boolean): boolean {
  const [waitedFor, setWaitedFor] = useState<string | null>(null);
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setWaitedFor(text), TEXT_WHILE_PARSING_MS);
    return () => clearTimeout(timer);
  }, [text, pending]);
  return pending && waitedFor === text;
}

/** A text shown as it is while the worker reads it. */
function TextWhileReading({ text }: { text: string }) {
  return (
    <div data-testid="markdown-parsing">
      <PlainText text={text} className="whitespace-pre-wrap break-all font-mono text-xs" />
    </div>
  );
}

function ParsedPart({ text, components }: { text: string; components: Components }) {
  const parsed = useParsedPart(text);
  const waited = useWaitedFor(text, parsed === null);
  if (!parsed) {
    if (waited) return <TextWhileReading text={text} />;
    return <div data-testid="markdown-parsing" style={{ height: text.split("\n").length * LINE_HEIGHT }} />;
  }
  if ("plain" in parsed) return <PlainMarkdownPart text={text} reason={parsed.plain} />;
  return (
    <ErrorBoundary resetKey={text} fallback={() => <PlainMarkdownPart text={text} reason="failed" />}>
      {parsed.segments.map((segment, i) =>
        "tree" in segment ? (
          <Markdown key={i} remarkPlugins={[[parsedTree, segment.tree]]} components={components}>
            {""}
          </Markdown>
        ) : (
          <PlainMarkdownPart key={i} text={segment.text} reason={segment.plain} />
        ),
      )}
    </ErrorBoundary>
  );
}

export interface MarkdownDocumentProps {
  text: string;
  /** The document's repository path, for resolving relative links. */
  path: string;
  /** The repository the document belongs to, whose files relative images show. */
  repoPath?: string;
  onOpenFile: (path: string) => void;
}

export const MarkdownDocument = memo(function MarkdownDocument({ text, path, repoPath, onOpenFile }: MarkdownDocumentProps) {
  const follow = useCallback(
    (event: ReactMouseEvent<HTMLAnchorElement>, href: string | undefined) => {
      event.preventDefault();
      if (!href) return;
      if (href.startsWith("#")) {
        const id = decodeURIComponent(href.slice(1));
        const root = event.currentTarget.closest(".markdown-body");
        const target = event.currentTarget.ownerDocument.getElementById(id);
        if (target && root?.contains(target)) target.scrollIntoView();
        return;
      }
      if (/^https?:\/\//i.test(href)) {
        dispatcher.openExternal(href).catch((e) => getState().setError(failureText(e, "Failed to open link")));
        return;
      }
      if (SCHEME.test(href) || href.startsWith("//")) return;
      const file = resolveRepoLink(path, href);
      if (file) onOpenFile(file);
    },
    [path, onOpenFile],
  );

  const components: Components = useMemo(
    () => ({
      a: ({ href, children }: { href?: string; children?: ReactNode }) => (
        <a href={href} rel="noopener noreferrer" onClick={(e) => follow(e, href)}>
          {children}
        </a>
      ),
      img: ({ src, alt }: { src?: string; alt?: string }) => {
        const host = src ? remoteImageHost(src) : null;
        if (src && host) return <RemoteImage src={src} host={host} alt={alt ?? ""} />;
        const file = src && repoPath && !SCHEME.test(src) && !src.startsWith("//") ? resolveRepoLink(path, src) : null;
        if (file && repoPath) return <RepoImage repoPath={repoPath} file={file} alt={alt ?? ""} />;
        return <img src={src} alt={alt ?? ""} className="inline max-w-full" />;
      },
    }),
    [follow, path, repoPath],
  );

  // Outside images are shown for the document they were asked for, not for the
  // next one drawn here.
  const [imagesShownFor, setImagesShownFor] = useState<string | null>(null);
  const images = useMemo(() => ({ shown: imagesShownFor === text, show: () => setImagesShownFor(text) }), [imagesShownFor, text]);

  const parts = useDocumentParts(text);
  const waited = useWaitedFor(text, parts === null);
  if (!parts) {
    return waited ? <TextWhileReading text={text} /> : null;
  }
  return (
    <RemoteImagesContext.Provider value={images}>
      <div className="markdown-body text-sm leading-relaxed">
        {parts.map((part, i) => (
          <LazyBlock key={i} eager={i === 0} estimatedHeight={part.text.split("\n").length * LINE_HEIGHT}>
            <MarkdownPart part={part} components={components} />
          </LazyBlock>
        ))}
      </div>
    </RemoteImagesContext.Provider>
  );
});
