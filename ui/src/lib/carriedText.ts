// Git's output is bytes, and the host hands it to the page as text without losing any:
// a byte that is not part of valid UTF-8 (a Latin-1 "é" in a file or a file name) comes
// as the private-use code point U+F700 + byte, U+F780 to U+F7FF. Strings from the host
// are sent back exactly as they came (a hunk to stage, a file name to add), and the host
// turns those code points back into the bytes. Only what is drawn goes through
// shownText.

const CARRIED_RUN = /[\uF780-\uF7FF]+/g;
const HAS_CARRIED = /[\uF780-\uF7FF]/;

let decoder: TextDecoder | null = null;

/** Whether the text carries bytes that are not UTF-8. */
export function carriesBytes(text: string): boolean {
  return HAS_CARRIED.test(text);
}

/**
 * The text as an editor shows the bytes it carries: each run of carried bytes decoded as
 * UTF-8, with U+FFFD ("�") for every sequence that is not valid. Lines and the text
 * around the bytes are unchanged. Never send the result back to the host.
 */
export function shownText(text: string): string {
  if (!HAS_CARRIED.test(text)) return text;
  decoder ??= new TextDecoder("utf-8");
  const d = decoder;
  return text.replace(CARRIED_RUN, (run) => d.decode(Uint8Array.from(run, (c) => c.charCodeAt(0) - 0xf700)));
}

/** A carried text cut into what reads as text and the runs of bytes that are not UTF-8. */
export type CarriedPiece = { text: string; bytes?: undefined } | { text: string; bytes: string };

/** The length of the valid UTF-8 sequence that starts at `i`, or 0 when none does. */
function sequenceLength(b: number[], i: number): number {
  const lead = b[i];
  const cont = (k: number, lo = 0x80, hi = 0xbf) => i + k < b.length && b[i + k] >= lo && b[i + k] <= hi;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return cont(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const ok1 = lead === 0xe0 ? cont(1, 0xa0) : lead === 0xed ? cont(1, 0x80, 0x9f) : cont(1);
    return ok1 && cont(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const ok1 = lead === 0xf0 ? cont(1, 0x90) : lead === 0xf4 ? cont(1, 0x80, 0x8f) : cont(1);
    return ok1 && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

const hexByte = (b: number) => `\\x${b.toString(16).toUpperCase().padStart(2, "0")}`;

/**
 * The text as it reads, cut at the bytes that are not UTF-8: each run of such bytes is
 * one piece whose `text` is what shownText makes of it (U+FFFD) and whose `bytes` names
 * them ("\xE9"). Joined, the texts are shownText(text).
 */
export function carriedPieces(text: string): CarriedPiece[] {
  if (!HAS_CARRIED.test(text)) return [{ text }];
  decoder ??= new TextDecoder("utf-8");
  const d = decoder;
  const pieces: CarriedPiece[] = [];
  let plain = "";
  let last = 0;
  for (const match of text.matchAll(CARRIED_RUN)) {
    plain += text.slice(last, match.index);
    last = match.index + match[0].length;
    const run = Array.from(match[0], (c) => c.charCodeAt(0) - 0xf700);
    let i = 0;
    while (i < run.length) {
      const len = sequenceLength(run, i);
      if (len > 0) {
        plain += d.decode(Uint8Array.from(run.slice(i, i + len)));
        i += len;
        continue;
      }
      const start = i;
      while (i < run.length && sequenceLength(run, i) === 0) i++;
      if (plain !== "") pieces.push({ text: plain });
      plain = "";
      const bad = run.slice(start, i);
      pieces.push({ text: d.decode(Uint8Array.from(bad)), bytes: bad.map(hexByte).join("") });
    }
  }
  plain += text.slice(last);
  if (plain !== "" || pieces.length === 0) pieces.push({ text: plain });
  return pieces;
}

/**
 * A name as plain text (a tooltip, an accessible name, a confirmation): its bytes that
 * are not UTF-8 written out as their values, "caf⟨\xE9⟩.txt", so that it never reads as
 * a name holding U+FFFD itself. Never send the result back to the host.
 */
export function revealBytes(text: string): string {
  if (!HAS_CARRIED.test(text)) return text;
  return carriedPieces(text)
    .map((p) => (p.bytes === undefined ? p.text : `⟨${p.bytes}⟩`))
    .join("");
}
