// A part of a Markdown document parsed into its syntax tree, and what the tree
// would draw counted before any of it is drawn. This runs in a worker of its own
// (markdownWorker), so however long a document from others takes to parse, the
// window goes on answering; and a tree that would draw more elements, or nest them
// deeper, than the window takes in one go is refused here, so that the page only
// ever draws what it can.

import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

export interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
  /** A table's column alignments: every row is drawn with one cell per column. */
  align?: unknown[];
  position?: unknown;
}

/** The elements one part may draw. */
export const MAX_DRAWN_NODES = 20_000;
/** How deep one part may nest them. */
export const MAX_DRAWN_DEPTH = 64;

interface Point {
  offset?: number;
}

/** A run of blocks drawn as Markdown, or a block shown as the text it is, and why. */
export type Segment = { tree: MdNode } | { plain: "elements" | "nesting"; text: string };

export interface ParsedPart {
  segments: Segment[];
}

const processor = unified().use(remarkParse).use(remarkGfm);

/**
 * Walks a block as it will be drawn, turning raw HTML into text (it shows as
 * written) and dropping source positions, and counts its elements (a table a cell
 * for each of its columns in every row, as drawn) until there are more than
 * `maxNodes`; and whether it nests deeper than `maxDepth`.
 */
function measure(block: MdNode, maxNodes: number, maxDepth: number): { nodes: number; deep: boolean } {
  let nodes = 0;
  // A stack rather than recursion: a tree is as deep as its text makes it.
  const stack: Array<[MdNode, number, MdNode | null]> = [[block, 1, null]];
  while (stack.length > 0) {
    const [node, depth, parent] = stack.pop()!;
    nodes++;
    if (node.type === "tableRow" && parent?.align) nodes += Math.max(0, parent.align.length - (node.children?.length ?? 0));
    if (depth > maxDepth) return { nodes, deep: true };
    if (nodes > maxNodes) return { nodes, deep: false };
    if (node.type === "html") node.type = "text";
    delete node.position;
    for (const child of node.children ?? []) stack.push([child, depth + 1, node]);
  }
  return { nodes, deep: false };
}

interface Reference extends MdNode {
  identifier?: string;
}

/** The definitions a tree refers to that it does not hold, from `definitions`. */
function missingDefinitions(tree: MdNode, definitions: Map<string, MdNode>): MdNode[] {
  const used = new Set<string>();
  const held = new Set<string>();
  const stack = [tree];
  while (stack.length > 0) {
    const node = stack.pop() as Reference;
    if (node.identifier !== undefined) (node.type === "definition" ? held : used).add(node.identifier);
    stack.push(...(node.children ?? []));
  }
  return [...used].filter((id) => !held.has(id) && definitions.has(id)).map((id) => definitions.get(id)!);
}

/**
 * The syntax tree of `text`, cut where a block would draw more than `maxNodes`
 * elements (what the part draws in all counts too) or nest deeper than
 * `maxDepth`: such a block is shown as its text, the blocks around it as Markdown,
 * each run of them with the link definitions it refers to.
 */
export function parseMarkdownPart(text: string, maxNodes = MAX_DRAWN_NODES, maxDepth = MAX_DRAWN_DEPTH): ParsedPart {
  const root = processor.parse(text) as MdNode;
  const segments: Segment[] = [];
  const definitions = new Map<string, MdNode>();
  let run: MdNode[] | null = null;
  let drawn = 0;
  let plainFrom: number | null = null;
  for (const block of root.children ?? []) {
    const position = block.position as { start?: Point; end?: Point } | undefined;
    const [start, end] = [position?.start?.offset ?? 0, position?.end?.offset ?? 0];
    const { nodes, deep } = measure(block, maxNodes - drawn, maxDepth);
    if (deep || drawn + nodes > maxNodes) {
      const plain = deep ? "nesting" : "elements";
      // Neighbouring blocks shown as text for one reason are one piece of text.
      const last = segments.at(-1);
      if (last && "plain" in last && last.plain === plain && plainFrom !== null) last.text = text.slice(plainFrom, end);
      else {
        segments.push({ plain, text: text.slice(start, end) });
        plainFrom = start;
      }
      run = null;
      continue;
    }
    plainFrom = null;
    drawn += nodes;
    const { type, identifier } = block as Reference;
    if (type === "definition" && identifier !== undefined && !definitions.has(identifier)) definitions.set(identifier, block);
    if (!run) {
      run = [];
      segments.push({ tree: { type: "root", children: run } });
    }
    run.push(block);
  }
  if (segments.length > 1) {
    for (const segment of segments) if ("tree" in segment) segment.tree.children!.push(...missingDefinitions(segment.tree, definitions));
  }
  return { segments };
}
