#!/usr/bin/env bash
# The CI run dialog's live log in the real window: 20,000 lines of a run watch,
# the last ones arriving at 50 per second; frame times and memory of the dialog,
# which keeps the newest lines, beside a plain virtualised list keeping as many.
#   LINES, MEASURED and RATE change the amounts (defaults 20000, 500, 50).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
bench=(node "$ROOT/bench/ui/cilog-bench.mjs" "${LINES:-20000}" "${MEASURED:-500}" "${RATE:-50}")
in_window "${bench[@]}"
