// Characters that draw nothing, draw as blank, or reorder the text around them:
// bidirectional controls (an override turns "invoice\u202Efdp.exe" into what reads
// "invoiceexe.pdf"), format characters such as a zero-width space (a branch
// "main\u200B" beside "main"), every other default-ignorable code point (Hangul
// fillers, variation selectors, the combining grapheme joiner), the braille blank,
// and the spaces and line breaks other than the ASCII ones ("main\u3000"). Names
// and lines from others are drawn with each such character as a visible mark,
// "⟨U+202E⟩", so that two texts that differ never look alike. Emoji sequences keep
// theirs: the joiner between two emoji, a variation selector after one, a flag's
// tag characters.

/** Bidirectional embedding, override and isolate controls, the directional marks and the Arabic letter mark. */
const BIDI = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/;

/**
 * Every character that may be marked: format characters (category Cf), the other
 * default-ignorable code points, the braille blank, and the separators (category Z)
 * other than the ASCII space.
 */
const CANDIDATE = /[\p{Cf}\p{Default_Ignorable_Code_Point}\u2800\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]/u;
const CANDIDATE_RUN = new RegExp(CANDIDATE.source, "gu");

/** Spaces other than the ASCII one: they read as spaces in running text, though not in a name. */
const SPACE = /\p{Zs}/u;

const ZWJ = 0x200d;
const BLACK_FLAG = 0x1f3f4;
const KEYCAP = 0x20e3;
const EMOJI = /\p{Extended_Pictographic}/u;
const EMOJI_BEFORE = /\p{Extended_Pictographic}\uFE0F?$/u;
const EMOJI_JUST_BEFORE = /\p{Extended_Pictographic}$/u;
const KEYCAP_BASE = /^[0-9#*]$/;
const TAG = /[\u{E0020}-\u{E007F}]/u;

/** Whether the text holds a bidirectional control character. */
export function hasBidiControls(text: string): boolean {
  return BIDI.test(text);
}

/**
 * Whether the character at `at` is part of an emoji sequence: a joiner between two
 * emoji, the text or emoji presentation selector after one (or in a keycap "1️⃣"),
 * or a flag's tag characters.
 */
function inEmoji(text: string, at: number, code: number): boolean {
  if (code === ZWJ) return EMOJI_BEFORE.test(text.slice(Math.max(0, at - 3), at)) && EMOJI.test(String.fromCodePoint(text.codePointAt(at + 1) ?? 0));
  if (code === 0xfe0e || code === 0xfe0f) {
    if (EMOJI_JUST_BEFORE.test(text.slice(Math.max(0, at - 2), at))) return true;
    return at >= 1 && KEYCAP_BASE.test(text[at - 1]) && text.codePointAt(at + 1) === KEYCAP;
  }
  if (code < 0xe0020 || code > 0xe007f) return false;
  // A tag sequence follows a black flag: walk back over the tags before this one.
  let i = at;
  while (i >= 2 && TAG.test(text.slice(i - 2, i))) i -= 2;
  return i >= 2 && text.codePointAt(i - 2) === BLACK_FLAG;
}

/** The mark drawn for a hidden character: its code point, "U+202E". */
export function hiddenCharName(char: string): string {
  return `U+${(char.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0")}`;
}

/**
 * How much is marked: every hidden character in a name (a branch, a file, an
 * author), or in running text (a document, a comment, a log) all but the spaces,
 * which read there as the spaces they are.
 */
export type HiddenKind = "name" | "prose";

/** Whether the character at `at` (one code point) is drawn as a mark. */
function isHiddenAt(text: string, at: number, char: string, kind: HiddenKind): boolean {
  if (kind === "prose" && SPACE.test(char)) return false;
  return !inEmoji(text, at, text.codePointAt(at) ?? 0);
}

/** A text cut into plain runs and the hidden characters between them. */
export type HiddenPiece = { text: string; hidden: false } | { text: string; hidden: true; name: string };

/** The text as plain runs and hidden characters, in order; joined they are the text itself. */
export function hiddenPieces(text: string, kind: HiddenKind = "name"): HiddenPiece[] {
  if (!CANDIDATE.test(text)) return [{ text, hidden: false }];
  const pieces: HiddenPiece[] = [];
  let start = 0;
  for (const match of text.matchAll(CANDIDATE_RUN)) {
    const at = match.index;
    if (!isHiddenAt(text, at, match[0], kind)) continue;
    if (at > start) pieces.push({ text: text.slice(start, at), hidden: false });
    pieces.push({ text: match[0], hidden: true, name: hiddenCharName(match[0]) });
    start = at + match[0].length;
  }
  if (start < text.length || pieces.length === 0) pieces.push({ text: text.slice(start), hidden: false });
  return pieces;
}

/** Whether the text holds a character that is drawn as a mark. */
export function hasHiddenChars(text: string, kind: HiddenKind = "name"): boolean {
  return hiddenPieces(text, kind).some((p) => p.hidden);
}

/**
 * The text with every hidden character written out as its mark, "⟨U+202E⟩": for
 * places that take plain text only (a tooltip, an accessible name, a dialog's
 * question, a toast, a diff line).
 */
export function revealHidden(text: string): string {
  return revealHiddenAs(text, "name");
}

/** The same, marking as much as a text of that kind is marked. */
export function revealHiddenAs(text: string, kind: HiddenKind): string {
  if (!CANDIDATE.test(text)) return text;
  return hiddenPieces(text, kind)
    .map((p) => (p.hidden ? `⟨${p.name}⟩` : p.text))
    .join("");
}

/**
 * A name without the ASCII blanks typed or pasted around it. Other white space
 * (U+3000, U+2028) may end a real branch name, so it is kept, where the string's
 * own trim would take it and act on another branch.
 */
export function trimBlanks(name: string): string {
  return name.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, "");
}

/** What is said above a file that holds bidirectional controls. */
export const BIDI_NOTICE = "This file contains bidirectional Unicode text that may be shown differently from how it is read";

/** What is said above a text that is not a file (a description, a comment, a log) holding bidirectional controls. */
export const BIDI_TEXT_NOTICE = "This text contains bidirectional Unicode text that may be shown differently from how it is read";

/**
 * Whether the lines of a patch (not its headers, which name the file) hold a
 * bidirectional control.
 */
export function patchHasBidiControls(patch: string): boolean {
  if (!BIDI.test(patch)) return false;
  let inHunk = false;
  for (const line of patch.split("\n")) {
    if (line.startsWith("diff --git ")) inHunk = false;
    else if (line.startsWith("@@")) inHunk = true;
    if (inHunk && BIDI.test(line)) return true;
  }
  return false;
}
