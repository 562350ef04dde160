// A Markdown document from the repository (a README or any .md file), rendered as
// GitHub-flavoured Markdown. The file is untrusted: raw HTML in it is shown as text,
// link and image addresses other than relative ones and http, https, irc, ircs,
// mailto and xmpp are dropped, and a link never navigates the window: web links open
// in the outside browser, links to other files of the repository open them in the
// Overview, and "#" links scroll the document. Images are drawn by MarkdownImage: an
// image from outside the repository is not fetched until the user asks.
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

import { memo, useCallback, useEffect, useMemo, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import { ErrorBoundary } from "./ErrorBoundary";
import { LazyBlock } from "./LazyBlock";
import { PlainText } from "./PlainText";
import type { Part, PlainNote } from "./markdownParts";
import type { MdNode } from "./markdownParse";
import { rehypeMarkHidden } from "./markdownHidden";
import { MarkdownImage, RemoteImagesContext, resolveRepoLink } from "./MarkdownImage";
import { useDocumentParts, useParsedPart } from "./markdownWorker";
import { dispatcher, failureText } from "../dispatcher";
import { getState } from "../store/store";

export { linkDefinitions, MARKDOWN_PART_SIZE, splitMarkdown, type LinkDefinitions } from "./markdownParts";

export { resolveRepoLink };

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;

const LINE_HEIGHT = 22;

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

const rehypePlugins = [rehypeMarkHidden];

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
          <Markdown key={i} remarkPlugins={[[parsedTree, segment.tree]]} rehypePlugins={rehypePlugins} components={components}>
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
      img: ({ src, alt }: { src?: string; alt?: string }) => <MarkdownImage src={src} alt={alt} path={path} repoPath={repoPath} />,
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
