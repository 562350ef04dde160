#!/usr/bin/env bash
# A clone with 30,000 branches and 30,000 tags in the real window, beside the same
# repository with 10 of each: the first screen on opening it and the command
# palette's first frame.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-7}"
DATA="$BUILD/bench-data/refs"
echo "generating the repositories (first run only)..."
node "$ROOT/bench/ui/make-refs-repos.mjs" "$DATA"
bench=(node "$ROOT/bench/ui/refs-bench.mjs" "$DATA" "$RUNS")
in_window "${bench[@]}"
