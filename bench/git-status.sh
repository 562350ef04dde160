#!/usr/bin/env bash
# git_status and git_diff through the router against the raw Git commands
# they run, on a generated repository of 100,000 files in 2,000 folders with
# 10,000 changed or untracked, and a 20,000-line file rewritten.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-15}"
DATA="$BUILD/bench-data"
REPO="$DATA/status-repo"
INVOKE="$BUILD/dravelo-invoke"
[ -x "$INVOKE" ] || { echo "bench: $INVOKE is missing; build it first" >&2; exit 1; }
mkdir -p "$DATA/app"
echo "generating the repository (first run only)..."
bash "$ROOT/bench/git/make-status-repo.sh" "$REPO"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
cd "$REPO"
bash "$ROOT/bench/git/compare.sh" "git_status, 100,000 files, 10,000 changed" "$RUNS" \
  git status -b --porcelain :: \
  "$INVOKE" --data-dir "$DATA/app" git_status "{\"path\":\"$REPO\"}"
bash "$ROOT/bench/git/compare.sh" "git_diff, 20,000-line file" "$RUNS" \
  git diff -- large.txt :: \
  "$INVOKE" --data-dir "$DATA/app" git_diff "{\"path\":\"$REPO\",\"file\":\"large.txt\",\"kind\":\"unstaged\"}"
