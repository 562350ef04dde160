#!/usr/bin/env bash
# Large answers over the bridge in the real window: "git:diff" of a 1.4 MB and a
# 20 MB patch asked from the page, against raw `git diff` of the same files.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-15}"
DATA="$BUILD/bench-data"
REPO="$DATA/bridge-repo"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
mkdir -p "$DATA"
echo "generating the repository (first run only)..."
node "$ROOT/bench/ui/make-bridge-repo.mjs" "$REPO"
bench=(node "$ROOT/bench/ui/bridge-bench.mjs" "$REPO" "$RUNS")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
