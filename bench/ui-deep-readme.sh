#!/usr/bin/env bash
# The Overview in the real window: documents nested deep enough to hold a Markdown
# parser, and a long one without blank lines, each drawn to its first screen.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-5}"
bench=(node "$ROOT/bench/ui/deep-readme-bench.mjs" "$RUNS")
in_window "${bench[@]}"
