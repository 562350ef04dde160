// The Markdown renderer (react-markdown with its parser and GitHub extensions) is a
// script of its own, loaded when a document is first shown: the views that start
// the window never draw Markdown. Until it has loaded the document shows as plain
// text (as it does if the load fails); once loaded, documents draw at once. A
// document that fails to draw shows as plain text in its place, with a note.

import { type ComponentType, useEffect, useState } from "react";
import { ErrorBoundary } from "./ErrorBoundary";
import { PlainText } from "./PlainText";
import type { MarkdownDocumentProps } from "./MarkdownDocument";

type Renderer = ComponentType<MarkdownDocumentProps>;

let loaded: Renderer | null = null;
let loading: Promise<Renderer> | null = null;

/** Loads the renderer once; a failed load is tried again next time. */
export function loadMarkdownRenderer(): Promise<Renderer> {
  loading ??= import("./MarkdownDocument").then(
    (m) => (loaded = m.MarkdownDocument),
    (e: unknown) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}

export function MarkdownDocument(props: MarkdownDocumentProps) {
  const [, setReady] = useState(loaded !== null);
  useEffect(() => {
    if (loaded) return;
    let live = true;
    loadMarkdownRenderer().then(
      () => live && setReady(true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const Loaded = loaded;
  const plain = <PlainText text={props.text} className="whitespace-pre-wrap break-words text-sm" />;
  if (!Loaded) return plain;
  return (
    <ErrorBoundary
      resetKey={props.text}
      fallback={() => (
        <div data-testid="markdown-failed">
          <p role="note" className="mb-2 rounded border border-border bg-surface-elevated px-2 py-1 text-xs text-muted">
            This document could not be drawn as Markdown; it is shown as plain text.
          </p>
          {plain}
        </div>
      )}
    >
      <Loaded {...props} />
    </ErrorBoundary>
  );
}
