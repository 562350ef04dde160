#!/usr/bin/env bash
# The History view in the real window: graph layout of 2,000 and 5,000 commits and
# scrolling 2,000 rows, on a generated history with merges and octopus merges;
# paging to 2,000 commits against one call of 2,000 on a 16,000-commit history.
# On that same 16,000-commit history, start to the first History screen and the
# memory there against native Git clients (qgit, gitg) and the floor (a bare
# WebKitGTK window; beside it the stack floor, that window with a page React
# draws and whose History tab is clicked as the app's), each start under its own
# X server, alternating (median of FIRST_SCREEN_RUNS), and the memory after
# paging to 2,000 commits. The same first
# screen on a repository of 200,000 files and 2,000 commits, where reading the
# status is long and the History shows none of it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/ui/window.sh"
RUNS="${RUNS:-15}"
FIRST_SCREEN_RUNS="${FIRST_SCREEN_RUNS:-5}"
DATA="$BUILD/bench-data"
REPO="$DATA/history-repo"
PAGING_REPO="$DATA/history-repo-16k"
WIDE_REPO="$DATA/history-repo-wide"
mkdir -p "$DATA"
echo "generating the history (first run only)..."
node "$ROOT/bench/ui/make-history-repo.mjs" "$REPO"
node "$ROOT/bench/ui/make-history-repo.mjs" "$PAGING_REPO" 16000
node "$ROOT/bench/ui/make-history-repo.mjs" "$WIDE_REPO" 2000 200000
for peer in qgit gitg cc; do
  command -v "$peer" >/dev/null || { echo "bench: $peer is missing; run scripts/setup --tests" >&2; exit 1; }
done
# The screen grabber of the first-screen measure is built against these.
for header in X11/extensions/XShm.h X11/extensions/XTest.h; do
  [ -f "/usr/include/$header" ] || { echo "bench: $header is missing; run scripts/setup --tests" >&2; exit 1; }
done
FIRST_SCREEN_SUMMARY="$(mktemp)"
trap 'rm -f "$FIRST_SCREEN_SUMMARY"' EXIT
export FIRST_SCREEN_SUMMARY
FIRST_SCREEN_FLOOR=1 node "$ROOT/bench/ui/history-first-screen.mjs" "$PAGING_REPO" "$FIRST_SCREEN_RUNS"
echo "a work tree of 200,000 files:"
FIRST_SCREEN_FLOOR=1 FIRST_SCREEN_SUMMARY="" node "$ROOT/bench/ui/history-first-screen.mjs" "$WIDE_REPO" "$FIRST_SCREEN_RUNS"
bench=(node "$ROOT/bench/ui/history-bench.mjs" "$REPO" "$RUNS" "$PAGING_REPO")
in_window "${bench[@]}"
