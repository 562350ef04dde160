// The worker that reads Markdown documents for the window (markdownWorker sends
// them): each message asks for a long document's parts or a part's tree, each
// answer gives it or says why it is not drawn.

import { parseMarkdownPart } from "./markdownParse";
import { documentParts } from "./markdownParts";

export type ParseKind = "parts" | "tree";

export interface ParseRequest {
  id: number;
  kind: ParseKind;
  text: string;
}

export type ParseAnswer =
  | { ready: true }
  | { id: number; parts: ReturnType<typeof documentParts> }
  | ({ id: number } & (ReturnType<typeof parseMarkdownPart> | { plain: "failed" }));

const answer = (message: ParseAnswer) => self.postMessage(message);

self.onmessage = (event: MessageEvent<ParseRequest>) => {
  const { id, kind, text } = event.data;
  try {
    answer(kind === "parts" ? { id, parts: documentParts(text) } : { id, ...parseMarkdownPart(text) });
  } catch {
    answer({ id, plain: "failed" });
  }
};
answer({ ready: true });
