// The Markdown renderer (react-markdown with its parser and GitHub extensions) is a
// script of its own, loaded when a document is first shown: the views that start
// the window never draw Markdown. Until it has loaded the document shows as plain
// text (as it does if the load fails); once loaded, documents draw at once.

import { type ComponentType, useEffect, useState } from "react";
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
  if (Loaded) return <Loaded {...props} />;
  return <pre className="whitespace-pre-wrap break-words text-sm">{props.text}</pre>;
}
