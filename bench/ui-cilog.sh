#!/usr/bin/env bash
# The CI run dialog's live log in the real window: 20,000 lines of a run watch,
# the last ones arriving at 50 per second; frame times and memory of the dialog,
# which keeps the newest lines, beside a plain virtualised list keeping as many.
#   LINES, MEASURED and RATE change the amounts (defaults 20000, 500, 50).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
bench=(node "$ROOT/bench/ui/cilog-bench.mjs" "${LINES:-20000}" "${MEASURED:-500}" "${RATE:-50}")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
