// A Markdown document from the repository (a README or any .md file), rendered as
// GitHub-flavoured Markdown. The file is untrusted: raw HTML in it is shown as text,
// link and image addresses other than relative ones and http, https, irc, ircs,
// mailto and xmpp are dropped, and a link never navigates the window: web links open
// in the outside browser, links to other files of the repository open them in the
// Overview, and "#" links scroll the document. Images are drawn by MarkdownImage: an
// image from outside the repository is not fetched until the user asks.
//
// A long document is cut at its headings (or, lacking those, at blank lines) into
// parts that are parsed and drawn as they scroll into view, so a README of half a
// megabyte does not hold the window up while it is parsed whole. Blocks nested too
// deeply or too large for the renderer are shown as plain text (markdownBounds),
// and a part that fails to draw shows as plain text too, leaving the rest.

import { memo, useCallback, useMemo, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { ErrorBoundary } from "./ErrorBoundary";
import { LazyBlock } from "./LazyBlock";
import { boundMarkdown, type PlainReason } from "./markdownBounds";
import { rehypeMarkHidden } from "./markdownHidden";
import { MarkdownImage, RemoteImagesContext, resolveRepoLink } from "./MarkdownImage";
import { dispatcher, failureText } from "../dispatcher";
import { getState } from "../store/store";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/** Turns raw HTML of the Markdown text into plain text, so it shows as written. */
export function remarkHtmlAsText() {
  return (tree: MdNode) => {
    const walk = (node: MdNode) => {
      if (node.type === "html") node.type = "text";
      node.children?.forEach(walk);
    };
    walk(tree);
  };
}

export { resolveRepoLink };

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;

/** Documents up to this size are drawn as one part. */
export const MARKDOWN_PART_SIZE = 32 * 1024;

/**
 * Cuts a Markdown text into parts of about `partSize` characters, each starting at a
 * heading line outside fenced code, so every part parses as it would in the whole
 * document. A text that runs on for twice that without a heading is cut before a
 * line that starts at the margin after a blank line, which ends every block but a
 * list (whose items then form a second list); one that runs on for four times that
 * without a blank line, before any line at the margin (a long paragraph goes on as
 * a second one, a long table as text), so that no part holds the window up for
 * long. Link reference definitions are repeated at the end of every part, so
 * reference-style links keep working across the cut; `shared`, when given, are
 * those of the whole document the text is a piece of, repeated in its place.
 */
export function splitMarkdown(text: string, partSize = MARKDOWN_PART_SIZE, shared: string[] = []): string[] {
  const tailOf = (definitions: string[]) => "\n\n" + definitions.join("\n") + "\n";
  if (text.length <= partSize) return shared.length > 0 ? [text + tailOf(shared)] : [text];
  const lines = text.split("\n");
  const parts: string[] = [];
  const definitions: string[] = [];
  let start = 0;
  let size = 0;
  eachLine(lines, (line, i, code) => {
    if (!code) {
      if (LINK_DEFINITION.test(line)) definitions.push(line);
      const heading = /^#{1,6}(\s|$)/.test(line);
      const atMargin = /^\S/.test(line);
      const afterBlank = atMargin && size >= 2 * partSize && i > 0 && /^[ \t]*$/.test(lines[i - 1]);
      const anywhere = atMargin && size >= 4 * partSize;
      if (size >= partSize && (heading || afterBlank || anywhere) && i > start) {
        parts.push(lines.slice(start, i).join("\n"));
        start = i;
        size = 0;
      }
    }
    size += line.length + 1;
  });
  parts.push(lines.slice(start).join("\n"));
  if (shared.length > 0) return parts.map((part) => part + tailOf(shared));
  if (parts.length === 1 || definitions.length === 0) return parts;
  return parts.map((part) => part + tailOf(definitions));
}

/** A link reference definition, "[name]: address" (not a footnote's "[^name]:"). */
const LINK_DEFINITION = /^ {0,3}\[(?!\^)[^\]]+\]:\s*\S/;

/**
 * Calls `visit` with each line and its index, and whether it is fenced code (the
 * fence lines themselves included).
 */
function eachLine(lines: string[], visit: (line: string, i: number, code: boolean) => void): void {
  let fence: { char: string; length: number } | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    const code = fence !== null || marker !== null;
    if (fence) {
      if (marker && marker[1][0] === fence.char && marker[1].length >= fence.length && line.trim() === marker[1]) fence = null;
    } else if (marker) {
      fence = { char: marker[1][0], length: marker[1].length };
    }
    visit(line, i, code);
  }
}

/** The link reference definitions of a Markdown text, outside fenced code. */
export function linkDefinitions(text: string): string[] {
  const found: string[] = [];
  eachLine(text.split("\n"), (line, _i, code) => {
    if (!code && LINK_DEFINITION.test(line)) found.push(line);
  });
  return found;
}

const LINE_HEIGHT = 22;

const PLAIN_NOTES: Record<PlainReason | "failed", string> = {
  nesting: "This part is nested too deeply to draw as Markdown; it is shown as plain text.",
  elements: "This part holds too many elements to draw as Markdown; it is shown as plain text.",
  failed: "This part could not be drawn as Markdown; it is shown as plain text.",
};

/** A part of the document shown as the text it is, with a note saying why. */
export function PlainMarkdownPart({ text, reason }: { text: string; reason: PlainReason | "failed" }) {
  return (
    <div data-testid="markdown-plain" data-reason={reason}>
      <p role="note" className="my-2 rounded border border-border bg-surface-elevated px-2 py-1 text-xs text-muted">
        {PLAIN_NOTES[reason]}
      </p>
      <pre className="whitespace-pre-wrap break-all font-mono text-xs">{text}</pre>
    </div>
  );
}

interface Part {
  text: string;
  plain?: PlainReason;
}

const plugins = [remarkGfm, remarkHtmlAsText];
const rehypePlugins = [rehypeMarkHidden];

/** One part, parsed again only when its own text or handlers change. */
const MarkdownPart = memo(function MarkdownPart({ part, components }: { part: Part; components: Components }) {
  if (part.plain) return <PlainMarkdownPart text={part.text} reason={part.plain} />;
  return (
    <ErrorBoundary resetKey={part.text} fallback={() => <PlainMarkdownPart text={part.text} reason="failed" />}>
      <Markdown remarkPlugins={plugins} rehypePlugins={rehypePlugins} components={components}>
        {part.text}
      </Markdown>
    </ErrorBoundary>
  );
});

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

  const parts = useMemo(() => {
    const pieces = boundMarkdown(text);
    // Reference-style links reach past a piece shown as plain text, as they would
    // in the whole document.
    const shared = pieces.length > 1 ? pieces.flatMap((piece) => (piece.plain ? [] : linkDefinitions(piece.text))) : [];
    return pieces.flatMap((piece): Part[] =>
      piece.plain ? [piece] : splitMarkdown(piece.text, MARKDOWN_PART_SIZE, shared).map((part) => ({ text: part })),
    );
  }, [text]);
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
