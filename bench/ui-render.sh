#!/usr/bin/env bash
# Front end in the product's own window: time to first paint of a 10,000-line diff in
# the diff pane (one hunk and 500 hunks) and of the Changes lists with 10,000 files,
# each beside the same lines drawn as plain elements in the same window.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
bench=(node "$ROOT/ui/bench/run-render-bench.mjs")
in_window "${bench[@]}"
