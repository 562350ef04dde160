#!/usr/bin/env bash
# The Overview in the real window: rendering a 1 MB README (cut at 512 KiB) as Markdown.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-9}"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
bench=(node "$ROOT/bench/ui/readme-bench.mjs" "$RUNS")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
