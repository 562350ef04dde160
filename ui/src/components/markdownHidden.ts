// Marks the hidden characters of a rendered Markdown document as VisibleText does:
// each character that draws nothing or reorders the text around it (a
// bidirectional override in a code block, a zero-width space in a link's text)
// becomes a box of its own that the style sheet draws as its mark, "⟨U+202E⟩".
// The character itself stays in the box, so what is selected and copied is the
// text as written. Spaces read as spaces in running text and are left alone.

import type { Element, ElementContent, Root, RootContent } from "hast";
import { hiddenPieces } from "../lib/hiddenText";

type Parent = Root | Element;

function marked(text: string): ElementContent[] | null {
  const pieces = hiddenPieces(text, "prose");
  if (pieces.length === 1 && !pieces[0].hidden) return null;
  return pieces.map((p) =>
    p.hidden
      ? {
          type: "element",
          tagName: "span",
          properties: { className: ["hidden-char"], dataHiddenChar: p.name },
          children: [{ type: "text", value: p.text }],
        }
      : { type: "text", value: p.text },
  );
}

function walk(node: Parent): void {
  const children: Array<RootContent | ElementContent> = [];
  let changed = false;
  for (const child of node.children) {
    if (child.type === "text") {
      const pieces = marked(child.value);
      if (pieces) {
        children.push(...pieces);
        changed = true;
        continue;
      }
    } else if (child.type === "element") {
      walk(child);
    }
    children.push(child);
  }
  if (changed) node.children = children as typeof node.children;
}

/** The rehype plugin. */
export function rehypeMarkHidden() {
  return (tree: Root) => walk(tree);
}
