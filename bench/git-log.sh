#!/usr/bin/env bash
# git_log of 2,000 entries through the router against the raw `git log` it
# runs, on a generated history of 20,000 commits with merges.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-15}"
DATA="$BUILD/bench-data"
REPO="$DATA/log-repo"
INVOKE="$BUILD/dravelo-invoke"
[ -x "$INVOKE" ] || { echo "bench: $INVOKE is missing; build it first" >&2; exit 1; }
mkdir -p "$DATA/app"
echo "generating the history (first run only)..."
bash "$ROOT/bench/git/make-log-repo.sh" "$REPO"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
cd "$REPO"
bash "$ROOT/bench/git/compare.sh" "git_log, 2,000 of 20,000 commits with merges" "$RUNS" \
  git log --graph --decorate -n2000 --date=short "--pretty=format:%m%x1f%H%x1f%an%x1f%ad%x1f%s" :: \
  "$INVOKE" --data-dir "$DATA/app" git_log "{\"path\":\"$REPO\",\"limit\":2000}"
