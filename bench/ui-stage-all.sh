#!/usr/bin/env bash
# Stage all in the real window on 100,000 changed rows, against raw
# `git add -A` and the status read that shows its result.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-5}"
DATA="$BUILD/bench-data"
REPO="$DATA/rows-repo"
mkdir -p "$DATA"
echo "generating the repository (first run only)..."
bash "$ROOT/bench/git/make-rows-repo.sh" "$REPO"
in_window node "$ROOT/bench/ui/stage-all-bench.mjs" "$REPO" "$RUNS"
