#!/usr/bin/env bash
# git_diff of an untracked folder of 3,000 small files (a node_modules/) in a
# repository of 50,000 files, through the router, against one raw Git call
# producing the same patch (a diff of a scratch index holding the folder's
# files as intent-to-add entries, made beforehand).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-15}"
DATA="$BUILD/bench-data"
REPO="$DATA/untracked-repo"
INDEX="$DATA/untracked-repo.index"
INVOKE="$BUILD/dravelo-invoke"
[ -x "$INVOKE" ] || { echo "bench: $INVOKE is missing; build it first" >&2; exit 1; }
mkdir -p "$DATA/app"
echo "generating the repository (first run only)..."
bash "$ROOT/bench/git/make-untracked-repo.sh" "$REPO" "$INDEX"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
cd "$REPO"
args="{\"path\":\"$REPO\",\"file\":\"node_modules/\",\"kind\":\"untracked\"}"
# Both sides give the same patch, or the comparison means nothing.
raw_patch=$(mktemp)
trap 'rm -f "$raw_patch"' EXIT
GIT_INDEX_FILE="$INDEX" git diff --no-ext-diff --no-textconv >"$raw_patch"
"$INVOKE" --data-dir "$DATA/app" git_diff "$args" |
  node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    const want = require("fs").readFileSync(process.argv[1], "utf8");
    const got = JSON.parse(s).patch;
    if (got !== want) { console.error("bench: the patches differ"); process.exit(1); }
  });' "$raw_patch"
COMPARE_GOAL=1.5 bash "$ROOT/bench/git/compare.sh" "git_diff, untracked folder of 3,000 files" "$RUNS" \
  env GIT_INDEX_FILE="$INDEX" git diff --no-ext-diff --no-textconv :: \
  "$INVOKE" --data-dir "$DATA/app" git_diff "$args"
