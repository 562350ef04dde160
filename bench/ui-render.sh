#!/usr/bin/env bash
# Front end in the product's own window: time to first paint of a 10,000-line diff in
# the diff pane (one hunk and 500 hunks) and of the Changes lists with 10,000 files,
# each beside the same lines drawn as plain elements in the same window.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
bench=(node "$ROOT/ui/bench/run-render-bench.mjs")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
