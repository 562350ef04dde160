#!/usr/bin/env bash
# Typing in the real window with a 5,000-line diff on screen: key-to-paint latency of
# the commit summary and of the History filter against a bare input on the same page,
# and whether every key typed 30 ms apart arrives in order.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
ROUNDS="${ROUNDS:-5}"
DATA="$BUILD/bench-data"
REPO="$DATA/typing-repo"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)
mkdir -p "$DATA"
node "$ROOT/bench/ui/make-typing-repo.mjs" "$REPO"
bench=(node "$ROOT/bench/ui/typing-bench.mjs" "$REPO" "$ROUNDS")
# Always a private X server: the keys are typed through the X server into whatever
# window has the focus, and that must be the benchmark's own.
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "${bench[@]}" \
  2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
