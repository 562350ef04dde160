#!/usr/bin/env bash
# Front end: time to first paint of a 10,000-line diff in the diff pane (one hunk and
# 500 hunks) and of the Changes lists with 10,000 files, measured in the page in
# headless Chromium, served from 127.0.0.1.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
cd "$ROOT/ui"
npx vite build bench --outDir "$OUT" --emptyOutDir --logLevel error
node bench/run-render-bench.mjs "$OUT" 2> >(grep -v -e dbus -e zygote -e 'ERROR:' -e 'WARNING:' -e 'unexpected operator' >&2)
