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
