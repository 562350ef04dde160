#!/usr/bin/env bash
# A large changed file in the pull request detail view, in the real window against
# the fake GitHub: scrolling a file of 20,000 changed lines and typing a line comment
# near its end, beside the same on a file of 200 lines.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-5}"
bench=(node "$ROOT/bench/ui/pullfile-bench.mjs" "$RUNS")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  # The sign-in stores its token in the Secret Service, so the run gets a keyring.
  "$ROOT/scripts/with-session" "${bench[@]}" 2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
