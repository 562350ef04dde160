#!/usr/bin/env bash
# The History view in the real window: graph layout of 2,000 and 5,000 commits and
# scrolling 2,000 rows, on a generated history with merges and octopus merges;
# paging to 2,000 commits against one call of 2,000 on a 16,000-commit history.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-15}"
DATA="$BUILD/bench-data"
REPO="$DATA/history-repo"
PAGING_REPO="$DATA/history-repo-16k"
mkdir -p "$DATA"
echo "generating the history (first run only)..."
node "$ROOT/bench/ui/make-history-repo.mjs" "$REPO"
node "$ROOT/bench/ui/make-history-repo.mjs" "$PAGING_REPO" 16000
bench=(node "$ROOT/bench/ui/history-bench.mjs" "$REPO" "$RUNS" "$PAGING_REPO")
in_window "${bench[@]}"
