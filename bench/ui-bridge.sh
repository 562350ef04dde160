#!/usr/bin/env bash
# Large answers over the bridge in the real window: "git:diff" of a 1.4 MB and a
# 20 MB patch asked from the page, against raw `git diff` of the same files.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-15}"
DATA="$BUILD/bench-data"
REPO="$DATA/bridge-repo"
mkdir -p "$DATA"
echo "generating the repository (first run only)..."
node "$ROOT/bench/ui/make-bridge-repo.mjs" "$REPO"
bench=(node "$ROOT/bench/ui/bridge-bench.mjs" "$REPO" "$RUNS")
in_window "${bench[@]}"
