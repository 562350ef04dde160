#!/usr/bin/env bash
# Front end in the product's own window: 4 MB (MEGABYTES) of terminal output into one and four
# terminal tabs (wall time and longest frame, beside bare xterm.js fed
# the same events in the same window), and the palette's index of a generated
# 3,000-file repository listed by the host.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
bench=(node "$ROOT/bench/ui/terminal/run.mjs")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
