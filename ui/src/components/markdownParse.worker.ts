// The worker that parses parts of Markdown documents (markdownWorker sends them):
// each message is a part's text, each answer its tree or why it is not drawn.

import { parseMarkdownPart } from "./markdownParse";

export interface ParseRequest {
  id: number;
  text: string;
}

export type ParseAnswer = { ready: true } | ({ id: number } & (ReturnType<typeof parseMarkdownPart> | { plain: "failed" }));

const answer = (message: ParseAnswer) => self.postMessage(message);

self.onmessage = (event: MessageEvent<ParseRequest>) => {
  const { id, text } = event.data;
  try {
    answer({ id, ...parseMarkdownPart(text) });
  } catch {
    answer({ id, plain: "failed" });
  }
};
answer({ ready: true });
