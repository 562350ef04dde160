#!/usr/bin/env bash
# Front end in the product's own window: 4 MB (MEGABYTES) of terminal output into one and four
# terminal tabs (wall time and longest frame, beside bare xterm.js fed
# the same events in the same window), and the palette's index of a generated
# 3,000-file repository listed by the host.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
bench=(node "$ROOT/bench/ui/terminal/run.mjs")
in_window "${bench[@]}"
