#!/usr/bin/env bash
# Front end: 20 MB of terminal output through the page's bridge into one and four
# terminal tabs (wall time and longest main-thread task, beside bare xterm.js), and
# the palette's index of a generated 3,000-file repository, in headless Chromium
# served from 127.0.0.1.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
cd "$ROOT/ui"
npx vite build "$ROOT/bench/ui/terminal" --outDir "$OUT" --emptyOutDir --logLevel error
node "$ROOT/bench/ui/terminal/run.mjs" "$OUT"
