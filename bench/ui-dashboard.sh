#!/usr/bin/env bash
# The Repos dashboard in the real window with 50 repositories on local upstreams:
# first render of the cards, and refreshing all of them against the same Git
# commands run by a script.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-5}"
DATA="$BUILD/bench-data/dashboard"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
echo "generating 50 repositories (first run only)..."
node "$ROOT/bench/ui/make-dashboard-repos.mjs" "$DATA" 50
bench=(node "$ROOT/bench/ui/dashboard-bench.mjs" "$DATA" "$RUNS")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
