#!/usr/bin/env bash
# Stage all, Commit all and a commit of what is staged, through the router
# with every row of the list shown (100,000 changed files), against the raw
# Git commands that do the same work: `git add -A`, `git commit -a -m` and
# `git commit -m`. A commit answers what Git printed, its summary of the
# files changed included, so the raw commits print theirs too (reading every
# changed file's lines for it is most of a commit's time here). The state each
# run starts from is made again before it, untimed. Goal: at most 1.5x raw
# Git, without the harness start-up.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-5}"
GOAL="${COMPARE_GOAL:-1.5}"
DATA="$BUILD/bench-data"
REPO="$DATA/rows-repo"
INVOKE="$BUILD/dravelo-invoke"
[ -x "$INVOKE" ] || { echo "bench: $INVOKE is missing; build it first" >&2; exit 1; }
mkdir -p "$DATA/app"
echo "generating the repository (first run only)..."
bash "$ROOT/bench/git/make-rows-repo.sh" "$REPO"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
cd "$REPO"
# The runs make many commits: no automatic gc starts in the middle of one.
git config gc.auto 0
ARGS="$DATA/rows-args"
mkdir -p "$ARGS"
invoke() { "$INVOKE" --data-dir "$DATA/app" "$@"; }

# The lists as the page has them, and the arguments it sends with them.
git reset -q
invoke git_status "{\"path\":\"$REPO\"}" > "$ARGS/status.json"
python3 - "$REPO" "$ARGS" <<'PY'
import json, sys
repo, out = sys.argv[1], sys.argv[2]
status = json.load(open(out + "/status.json"))
rows = status["unstaged"] + status["untracked"]
assert len(rows) == 100000, len(rows)
shown = {"path": repo, "shown": rows, "listedAt": status["listedAt"]}
json.dump(shown, open(out + "/add.json", "w"))
json.dump({**shown, "message": "all rows", "branch": "main", "staged": []}, open(out + "/commit-all.json", "w"))
json.dump({"path": repo, "message": "staged rows", "files": [], "branch": "main", "staged": rows},
          open(out + "/commit-staged.json", "w"))
PY

export COMPARE_GOAL="$GOAL"
routed=("$INVOKE" --data-dir "$DATA/app")
# Between runs: nothing staged before Stage all or Commit all, and the commit
# undone after it (keeping its changes staged, for the commit of staged rows).
COMPARE_BEFORE="git reset -q" COMPARE_AFTER="git reset -q" \
  bash "$ROOT/bench/git/compare.sh" "Stage all, 100,000 changed rows" "$RUNS" \
  git add -A :: "${routed[@]}" git_add "@$ARGS/add.json"
COMPARE_BEFORE="git reset -q" COMPARE_AFTER="git reset -q --soft HEAD~1" \
  bash "$ROOT/bench/git/compare.sh" "Commit all, 100,000 changed rows" "$RUNS" \
  git commit -a -m "all rows" :: "${routed[@]}" git_commit "@$ARGS/commit-all.json"
git add -A
COMPARE_BEFORE="" COMPARE_AFTER="git reset -q --soft HEAD~1" \
  bash "$ROOT/bench/git/compare.sh" "Commit of 100,000 staged rows" "$RUNS" \
  git commit -m "staged rows" :: "${routed[@]}" git_commit "@$ARGS/commit-staged.json"
git reset -q
