// The last words of every benchmark line that has a goal, so a reader (or a
// script) can tell at a glance which figures hold: "goal met" or "goal missed".
export const verdict = (met) => (met ? "goal met" : "goal missed");

/** Prints `text`, its goal and the verdict on one line. */
export function report(text, goalText, met) {
  console.log(`${text} (goal ${goalText}) — ${verdict(met)}`);
}
