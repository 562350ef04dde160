#!/usr/bin/env bash
# The Overview in the real window: documents of the shapes that held a Markdown
# parser or the page for minutes, and one of 50 MB, each drawn to its first
# screen while the window answers clicks.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-5}"
bench=(node "$ROOT/bench/ui/deep-readme-bench.mjs" "$RUNS")
in_window "${bench[@]}"
