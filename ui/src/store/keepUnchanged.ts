// Answers read again from the host are mostly what the store holds already. Keeping
// the objects that did not change lets the views compare by identity: a status read
// that found nothing new changes no field, and one that changed one list redraws
// that list alone.

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v) && Object.getPrototypeOf(v) === Object.prototype;

/**
 * `next`, with every part equal to the same part of `prev` replaced by that part of
 * `prev`: `prev` itself when the two are equal throughout. Arrays are compared item
 * by item in order, plain objects key by key; anything else by identity (NaN equal).
 */
export function keepUnchanged<T>(prev: T, next: T): T {
  if (Object.is(prev, next)) return prev;
  if (Array.isArray(prev) && Array.isArray(next)) {
    let same = prev.length === next.length;
    const out = next.map((item, i) => {
      const kept = i < prev.length ? keepUnchanged(prev[i], item) : item;
      if (!Object.is(kept, prev[i])) same = false;
      return kept;
    });
    return (same ? prev : out) as T;
  }
  if (isPlainObject(prev) && isPlainObject(next)) {
    const keys = Object.keys(next);
    let same = keys.length === Object.keys(prev).length;
    const out: Record<string, unknown> = {};
    for (const key of keys) {
      const had = Object.prototype.hasOwnProperty.call(prev, key);
      out[key] = had ? keepUnchanged(prev[key], next[key]) : next[key];
      if (!had || !Object.is(out[key], prev[key])) same = false;
    }
    return (same ? prev : out) as T;
  }
  return next;
}

/** True when every field of `partial` already holds the same value in `state`. */
export function changesNothing<S extends object>(state: S, partial: Partial<S>): boolean {
  for (const key of Object.keys(partial) as (keyof S)[]) if (!Object.is(state[key], partial[key])) return false;
  return true;
}
