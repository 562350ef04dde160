#!/usr/bin/env bash
# The History view in the real window: graph layout of 2,000 and 5,000 commits and
# scrolling 2,000 rows, on a generated history with merges and octopus merges;
# paging to 2,000 commits against one call of 2,000 on a 16,000-commit history.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-15}"
DATA="$BUILD/bench-data"
REPO="$DATA/history-repo"
PAGING_REPO="$DATA/history-repo-16k"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
mkdir -p "$DATA"
echo "generating the history (first run only)..."
node "$ROOT/bench/ui/make-history-repo.mjs" "$REPO"
node "$ROOT/bench/ui/make-history-repo.mjs" "$PAGING_REPO" 16000
bench=(node "$ROOT/bench/ui/history-bench.mjs" "$REPO" "$RUNS" "$PAGING_REPO")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
