// A name from the repository (a file, a folder) drawn as it reads: its hidden
// characters marked as VisibleText marks them, and each run of bytes that is not
// UTF-8 drawn as their values ("⟨\xE9⟩", from the element's data attribute). The
// replacement character those bytes read as stays in the text, so what is copied is
// what an editor shows, but only the mark is drawn: a name that really holds U+FFFD
// never looks like one whose bytes are not UTF-8.

import { carriedPieces, carriesBytes } from "../lib/carriedText";
import { VisibleText } from "./VisibleText";

/** `text` is the host's carried form, exactly as it came. */
export function ShownName({ text }: { text: string }) {
  if (!carriesBytes(text)) return <VisibleText text={text} />;
  return (
    <>
      {carriedPieces(text).map((p, i) =>
        p.bytes === undefined ? (
          <VisibleText key={i} text={p.text} />
        ) : (
          <span key={i} className="undecodable-bytes" data-undecodable-bytes={p.bytes}>
            {p.text}
          </span>
        ),
      )}
    </>
  );
}
