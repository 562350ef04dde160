// The images of a Markdown document. What an address names is decided from the
// address as the web view itself resolves it against the page, not from how its
// text starts: "https:host/x.png", "HTTPS:/host/x.png", "https:\\host\x.png" and
// "//host/x.png" all name a web host, as surely as "https://host/x.png" does. Only
// three kinds are drawn: a data: image, a file of the repository (read from the
// working tree and drawn as data:), and, once the user asks, an image of a web
// host. Anything else shows its alternative text, so an address nobody foresaw
// sends nothing anywhere. An image from outside is not fetched until the user
// asks (its address would tell its owner who read the document, and when): it
// shows as the name of its host with a "Show" button, which shows every such
// image of the document, fetched by the host without cookie or referrer.

import { createContext, useContext, useEffect, useState } from "react";
import { imageMimeType } from "./DiffPane";
import { dispatcher, failureText } from "../dispatcher";

/** What an image address of a document names. */
export type ImageTarget =
  { kind: "data"; src: string } | { kind: "repo"; file: string } | { kind: "remote"; url: string; host: string } | { kind: "none" };

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;
const NONE: ImageTarget = { kind: "none" };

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

/**
 * What the image address `src` of the document `from` names, resolved as the
 * page (at `base`, its own address) would resolve it: a web image with its host,
 * a repository file, a data: image, or nothing that may be drawn.
 */
export function imageTarget(src: string, from: string, base: string = document.baseURI): ImageTarget {
  if (src.trim() === "") return NONE;
  // An address that starts by naming a host ("//host/x.png") is that host's on
  // the web, over https, whatever the page's own scheme.
  const hostFirst = /^[\t\n\f\r ]*[\\/]{2}/.test(src);
  let page: URL;
  let url: URL;
  try {
    page = new URL(hostFirst ? "https://page.invalid/" : base);
    url = new URL(src, page);
  } catch {
    return NONE;
  }
  if (url.protocol === "data:") return { kind: "data", src: url.href };
  const onPage = url.protocol === page.protocol && url.host === page.host;
  if (!onPage && (url.protocol === "https:" || url.protocol === "http:")) return { kind: "remote", url: url.href, host: url.host };
  if (!onPage || hostFirst) return NONE;
  // On the page's own origin: only an address of the repository's own form (no
  // scheme) names one of its files.
  if (SCHEME.test(src)) return NONE;
  const file = resolveRepoLink(from, src);
  return file ? { kind: "repo", file } : NONE;
}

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

interface RemoteImages {
  shown: boolean;
  show: () => void;
}

/** Whether the document's images from outside have been asked for. */
export const RemoteImagesContext = createContext<RemoteImages>({ shown: false, show: () => undefined });

/**
 * An image from outside the repository: until the user asks for the document's
 * images, only the name of its host, so that opening the document sends nothing.
 * Asked for, it is fetched by the host (the page's policy lets it load no image
 * from outside the app) and drawn as the data: image that comes back.
 */
function RemoteImage({ url, host, alt }: { url: string; host: string; alt: string }) {
  const { shown, show } = useContext(RemoteImagesContext);
  const [image, setImage] = useState<{ url: string; src: string | null; failure: string | null } | null>(null);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    setImage({ url, src: null, failure: null });
    dispatcher.fetchRemoteImage(url).then(
      (src) => live && setImage({ url, src, failure: null }),
      (e: unknown) => live && setImage({ url, src: null, failure: failureText(e, "the image could not be fetched") }),
    );
    return () => {
      live = false;
    };
  }, [shown, url]);
  const now = image?.url === url ? image : null;
  if (shown && now?.src) return <img src={now.src} alt={alt} className="inline max-w-full" />;
  const box = "inline-flex items-center gap-1 rounded border border-border bg-surface-elevated px-1.5 py-0.5 text-xs text-muted";
  if (shown) {
    return (
      <span data-testid="remote-image" data-state={now?.failure ? "failed" : "loading"} title={now?.failure ?? (alt || undefined)} className={box}>
        {now?.failure ? `Image from ${host} not shown: ${now.failure}` : `Loading the image from ${host}…`}
      </span>
    );
  }
  return (
    <span data-testid="remote-image" title={alt || undefined} className={box}>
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

/** An image of the document `path` (of the repository at `repoPath`, when it has one). */
export function MarkdownImage({ src, alt, path, repoPath }: { src?: string; alt?: string; path: string; repoPath?: string }) {
  const target = imageTarget(src ?? "", path);
  const text = alt ?? "";
  if (target.kind === "remote") return <RemoteImage url={target.url} host={target.host} alt={text} />;
  if (target.kind === "repo" && repoPath) return <RepoImage repoPath={repoPath} file={target.file} alt={text} />;
  if (target.kind === "data") return <img src={target.src} alt={text} className="inline max-w-full" />;
  return <span className="text-muted">{text}</span>;
}
