// Which hot-key texts the host can register as a global key. The host reads a
// text as modifiers joined by "+" and one key; anything else it only reports on
// its error stream, so the Settings view checks the text before saving it.

const MODIFIERS = new Set(["ctrl", "control", "alt", "option", "shift", "cmd", "command", "meta", "super"]);

const NAMED_KEYS = new Set(
  [
    "Space",
    "Enter",
    "Return",
    "Tab",
    "Escape",
    "Esc",
    "Backspace",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "Up",
    "Down",
    "Left",
    "Right",
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "Minus",
    "-",
    "Equal",
    "=",
    "Comma",
    ",",
    "Period",
    ".",
    "Slash",
    "/",
    "Semicolon",
    ";",
    "Quote",
    "'",
    "Backquote",
    "`",
    "BracketLeft",
    "[",
    "BracketRight",
    "]",
    "Backslash",
    "\\",
  ].map((k) => k.toLowerCase()),
);

function isKnownKey(key: string): boolean {
  if (/^[a-z0-9]$/i.test(key)) return true;
  const lower = key.toLowerCase();
  const f = /^f([1-9][0-9]?)$/.exec(lower);
  if (f) return Number(f[1]) >= 1 && Number(f[1]) <= 24;
  if (/^digit[0-9]$/.test(lower) || /^key[a-z]$/.test(lower)) return true;
  return NAMED_KEYS.has(lower);
}

/** True when the host can register `text` as its show-app hot key. */
export function isRegistrableHotkey(text: string): boolean {
  const parts = text
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  if (parts.length === 0) return false;
  const key = parts[parts.length - 1];
  if (!parts.slice(0, -1).every((p) => MODIFIERS.has(p.toLowerCase()))) return false;
  if (MODIFIERS.has(key.toLowerCase())) return false;
  return isKnownKey(key);
}

/**
 * True when `text` is one key with no modifier ("A", "Space"): grabbed for the whole
 * display, that key could no longer be typed in any program. A function key alone is
 * allowed.
 */
export function lacksModifier(text: string): boolean {
  const parts = text
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  if (parts.length !== 1 || MODIFIERS.has(parts[0].toLowerCase())) return false;
  return isKnownKey(parts[0]) && !/^f([1-9][0-9]?)$/i.test(parts[0]);
}

export function hotkeyWithoutModifierText(text: string): string {
  return `A hot key needs Ctrl, Alt, Shift or Super: ${text}`;
}
