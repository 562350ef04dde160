// A Markdown document from the repository (a README or any .md file), rendered as
// GitHub-flavoured Markdown. The file is untrusted: raw HTML in it is shown as text,
// link and image addresses other than relative ones and http, https, irc, ircs,
// mailto and xmpp are dropped, and a link never navigates the window: web links open
// in the outside browser, links to other files of the repository open them in the
// Overview, and "#" links scroll the document.

import { memo, useCallback, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { failureText } from "../../bridge/bridge";
import { dispatcher } from "../../dispatcher";
import { getState } from "../../store/store";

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

export interface MarkdownDocumentProps {
  text: string;
  /** The document's repository path, for resolving relative links. */
  path: string;
  onOpenFile: (path: string) => void;
}

export const MarkdownDocument = memo(function MarkdownDocument({ text, path, onOpenFile }: MarkdownDocumentProps) {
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

  const components: Components = {
    a: ({ href, children }: { href?: string; children?: ReactNode }) => (
      <a href={href} rel="noopener noreferrer" onClick={(e) => follow(e, href)}>
        {children}
      </a>
    ),
  };

  return (
    <div className="markdown-body text-sm leading-relaxed">
      <Markdown remarkPlugins={[remarkGfm, remarkHtmlAsText]} components={components}>
        {text}
      </Markdown>
    </div>
  );
});
