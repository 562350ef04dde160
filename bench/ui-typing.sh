#!/usr/bin/env bash
# Typing in the real window with a 5,000-line diff on screen: key-to-paint latency of
# the commit summary and of the History filter against a bare input on the same page,
# the same input on an empty page and a bare native GTK entry in the same X server,
# and whether every key typed 30 ms apart arrives in order.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
ROUNDS="${ROUNDS:-5}"
DATA="$BUILD/bench-data"
REPO="$DATA/typing-repo"
mkdir -p "$DATA"
node "$ROOT/bench/ui/make-typing-repo.mjs" "$REPO"
bench=(node "$ROOT/bench/ui/typing-bench.mjs" "$REPO" "$ROUNDS")
# Always a private X server: the keys are typed through the X server into whatever
# window has the focus, and that must be the benchmark's own.
in_private_window "${bench[@]}"
