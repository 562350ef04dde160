// When keys were last typed in the window, for work that would hold up the keys if
// it were done while they are being typed (drawing again a diff read again after a
// save outside): such work waits for the first pause in the typing.

/** How long without a key counts as a pause in the typing. */
export const TYPING_PAUSE_MS = 500;

/**
 * The longest such work waits for a pause: typing that goes on and on still lets it
 * through at this rate, so that what it draws never lags behind for longer.
 */
export const LONGEST_HOLD_MS = 1500;

let lastKeyAt = Number.NEGATIVE_INFINITY;
let listening = false;

/** Starts following the keys typed in the window; once is enough. */
export function followTyping(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  window.addEventListener(
    "keydown",
    () => {
      lastKeyAt = performance.now();
    },
    true,
  );
}

/** How many ms remain until the typing counts as paused: 0 when it is. */
export function untilTypingPauses(): number {
  return Math.max(0, lastKeyAt + TYPING_PAUSE_MS - performance.now());
}
