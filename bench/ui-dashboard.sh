#!/usr/bin/env bash
# The Repos dashboard in the real window with 50 repositories on local upstreams:
# first render of the cards, and refreshing all of them against the same Git
# commands run by a script.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-5}"
DATA="$BUILD/bench-data/dashboard"
echo "generating 50 repositories (first run only)..."
node "$ROOT/bench/ui/make-dashboard-repos.mjs" "$DATA" 50
bench=(node "$ROOT/bench/ui/dashboard-bench.mjs" "$DATA" "$RUNS")
in_window "${bench[@]}"
