// A name or a line from others drawn with its hidden characters visible. Each one
// is drawn by the page's style sheet as its mark ("⟨U+202E⟩", from the element's
// data attribute), so the mark is never part of the text: what is selected and
// copied is the text itself. The character stays in the page inside a box of its
// own, where it reorders nothing around it.

import { BIDI_NOTICE, BIDI_TEXT_NOTICE, hiddenPieces, revealHiddenAs, type HiddenKind } from "../lib/hiddenText";

/** More marks than this (a file full of them) are written into the text instead: one text node, not thousands of boxes. */
const MARK_ELEMENTS_LIMIT = 2000;

export function VisibleText({ text, kind = "name" }: { text: string; kind?: HiddenKind }) {
  const pieces = hiddenPieces(text, kind);
  if (pieces.length === 1 && !pieces[0].hidden) return <>{text}</>;
  if (pieces.length > 2 * MARK_ELEMENTS_LIMIT) return <>{revealHiddenAs(text, kind)}</>;
  return (
    <>
      {pieces.map((p, i) =>
        p.hidden ? (
          <span key={i} className="hidden-char" data-hidden-char={p.name}>
            {p.text}
          </span>
        ) : (
          p.text
        ),
      )}
    </>
  );
}

/** Said above a file, or another text (a comment, a log), whose text holds bidirectional controls. */
export function BidiNotice({ of = "file" }: { of?: "file" | "text" }) {
  return (
    <p role="note" data-testid="bidi-notice" className="mb-2 rounded border border-run-amber/50 bg-run-amber/10 px-2 py-1 text-xs">
      {of === "file" ? BIDI_NOTICE : BIDI_TEXT_NOTICE}
    </p>
  );
}
