#!/usr/bin/env bash
# The Overview in the real window: rendering a 1 MB README (cut at 512 KiB) as Markdown.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-9}"
bench=(node "$ROOT/bench/ui/readme-bench.mjs" "$RUNS")
in_window "${bench[@]}"
