#!/usr/bin/env bash
# Typing into the commit summary with a 5,000-line diff on screen while files of the
# repository are rewritten outside the app every 500 ms (the shown one with a line of
# it changed, or with a line added at its top): key-to-paint p95 of each beside the
# same typing in the same run with nothing written, each round typing for 15 s
# without a pause.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
ROUNDS="${ROUNDS:-3}"
DATA="$BUILD/bench-data"
REPO="$DATA/typing-writes-repo"
mkdir -p "$DATA"
node "$ROOT/bench/ui/make-typing-repo.mjs" "$REPO"
# Always a private X server: the keys are typed through the X server into whatever
# window has the focus, and that must be the benchmark's own.
in_private_window node "$ROOT/bench/ui/typing-writes-bench.mjs" "$REPO" "$ROUNDS"
