#!/usr/bin/env bash
# The pull request detail view in the real window against the fake GitHub: time to
# open a pull request of 100 files and 300 comments, and to switch between its files.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-15}"
bench=(node "$ROOT/bench/ui/pulls-bench.mjs" "$RUNS")
if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${bench[@]}"
else
  # The sign-in stores its token in the Secret Service, so the run gets a keyring.
  "$ROOT/scripts/with-session" "${bench[@]}" 2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
fi
