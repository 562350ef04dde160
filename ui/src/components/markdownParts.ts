// A Markdown document cut into the parts that are parsed and drawn one at a time,
// with the blocks the renderer would not take cut out as plain text. This runs in
// the parser's worker for a long document (markdownWorker), since reading half a
// megabyte line by line holds the window for a moment of its own.

import { boundMarkdown, type PlainReason } from "./markdownBounds";

/** Why a part is shown as plain text: what the scan found, or how reading it ended. */
export type PlainNote = PlainReason | "slow" | "failed";

export interface Part {
  text: string;
  plain?: PlainNote;
}

/**
 * The parts of a document: its pieces of Markdown (markdownBounds) cut at their
 * headings, each piece of plain text whole. Reference-style links reach past a
 * piece shown as plain text, as they would in the whole document.
 */
export function documentParts(text: string): Part[] {
  const pieces = boundMarkdown(text);
  let shared: LinkDefinitions | undefined;
  if (pieces.length > 1) {
    shared = new Map();
    for (const piece of pieces) if (!piece.plain) linkDefinitions(piece.text, shared);
  }
  return pieces.flatMap((piece): Part[] =>
    piece.plain ? [piece] : splitMarkdown(piece.text, MARKDOWN_PART_SIZE, shared).map((part) => ({ text: part })),
  );
}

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
 * long. A part that refers to a link reference definition it does not hold gets
 * that definition appended, so reference-style links keep working across the cut;
 * it gets only those it refers to, so that a document of many definitions is not
 * parsed again with each of its parts. `shared`, when given, are the definitions of
 * the whole document the text is a piece of (from `linkDefinitions`).
 */
export function splitMarkdown(text: string, partSize = MARKDOWN_PART_SIZE, shared?: LinkDefinitions): string[] {
  const parts: string[] = [];
  const definitions: LinkDefinitions = shared ?? new Map();
  if (text.length <= partSize) {
    parts.push(text);
  } else {
    const lines = text.split("\n");
    let start = 0;
    let size = 0;
    eachLine(lines, (line, i, code) => {
      if (!code) {
        if (!shared) addDefinition(definitions, line);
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
  }
  if ((parts.length === 1 && !shared) || definitions.size === 0) return parts;
  return parts.map((part) => {
    const own = linkDefinitions(part);
    const needed = new Set<string>();
    for (const label of referencedLabels(part)) {
      const definition = definitions.get(label);
      if (definition !== undefined && !own.has(label)) needed.add(definition);
    }
    return needed.size > 0 ? part + "\n\n" + [...needed].join("\n") + "\n" : part;
  });
}

/** Link reference definitions by their label (the first of a label counts). */
export type LinkDefinitions = Map<string, string>;

/** A link reference definition, "[name]: address" (not a footnote's "[^name]:"). */
const LINK_DEFINITION = /^ {0,3}\[(?!\^)([^\]]+)\]:\s*\S/;

/** A label as Markdown matches it: case and runs of white space do not count. */
const normalLabel = (label: string) => label.trim().replace(/\s+/g, " ").toLowerCase();

function addDefinition(definitions: LinkDefinitions, line: string): void {
  const found = LINK_DEFINITION.exec(line);
  if (!found) return;
  const label = normalLabel(found[1]);
  if (!definitions.has(label)) definitions.set(label, line);
}

/**
 * Every label a text may refer to a definition by: the text of each pair of
 * brackets holding no other (a label holds no unescaped bracket, so every
 * reference is among them, with some link texts besides).
 */
function referencedLabels(text: string): Set<string> {
  const labels = new Set<string>();
  for (const m of text.matchAll(/\[((?:[^[\]\\]|\\.){1,999})\]/g)) labels.add(normalLabel(m[1]));
  return labels;
}

/**
 * Calls `visit` with each line and its index, and whether it is fenced code (the
 * fence lines themselves included). A run of backticks followed by text holding a
 * backtick opens no fence.
 */
function eachLine(lines: string[], visit: (line: string, i: number, code: boolean) => void): void {
  let fence: { char: string; length: number } | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    let marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (marker && marker[1][0] === "`" && line.includes("`", marker[0].length)) marker = null;
    const code = fence !== null || marker !== null;
    if (fence) {
      if (marker && marker[1][0] === fence.char && marker[1].length >= fence.length && line.trim() === marker[1]) fence = null;
    } else if (marker) {
      fence = { char: marker[1][0], length: marker[1].length };
    }
    visit(line, i, code);
  }
}

/** Adds the link reference definitions of a Markdown text outside fenced code to `into`. */
export function linkDefinitions(text: string, into: LinkDefinitions = new Map()): LinkDefinitions {
  eachLine(text.split("\n"), (line, _i, code) => {
    if (!code) addDefinition(into, line);
  });
  return into;
}
