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

# Undoes the last commit, keeping its changes staged; then, unless asked to
# keep them staged, unstages them.
undo_commit() { git reset -q --soft HEAD~1; [ "${1:-}" = staged ] || git reset -q; }
unstage() { git reset -q; }
stage() { git diff --cached --quiet || return 0; git add -A; }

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

# Prints "<wall µs> <cpu µs>" for one run of the command.
time_once() {
  local out start end status=0
  TIMEFORMAT='%3U %3S'
  start=$(date +%s%N)
  out=$( { time "$@" >/dev/null 2>"$ARGS/stderr" || status=$?; } 2>&1 )
  end=$(date +%s%N)
  if [ "$status" -ne 0 ] && [ "$1" != baseline ]; then
    echo "bench: command failed: $* ($(cat "$ARGS/stderr"))" >&2
    exit 1
  fi
  awk -v w=$(( (end - start) / 1000 )) -v t="$out" 'BEGIN { split(t, p, " "); printf "%d %d\n", w, (p[1] + p[2]) * 1000000 }'
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }
# The harness's own start-up: a request the router refuses before any Git runs.
baseline() { invoke git_status '{"path":"/.."}'; }

# compare <label> <prepare> <undo> <raw command> <router arguments file> <router command>
compare() {
  local label="$1" prepare="$2" undo="$3" raw="$4" args="$5" command="$6" log="$ARGS/times"
  : > "$log"
  for ((i = 0; i <= RUNS; i++)); do
    $prepare
    local r s b
    r=$(time_once bash -c "$raw"); $undo
    $prepare
    s=$(time_once invoke "$command" "@$args"); $undo
    b=$(time_once baseline)
    # The first round warms the caches.
    [ "$i" -eq 0 ] || { echo "r $r"; echo "s $s"; echo "b $b"; } >> "$log"
  done
  pick() { awk -v k="$1" -v f="$2" '$1 == k {print $f}' "$log" | median; }
  awk -v l="$label" -v g="$GOAL" -v n="$RUNS" -v rw="$(pick r 2)" -v sw="$(pick s 2)" -v bw="$(pick b 2)" \
      -v rc="$(pick r 3)" -v sc="$(pick s 3)" -v bc="$(pick b 3)" 'BEGIN {
    printf "%s (median of %d runs)\n", l, n;
    printf "                          wall time      CPU time\n";
    printf "  raw git              %9.1f ms  %9.1f ms\n", rw / 1000, rc / 1000;
    printf "  through the router   %9.1f ms  %9.1f ms\n", sw / 1000, sc / 1000;
    printf "  harness start-up     %9.1f ms  %9.1f ms\n", bw / 1000, bc / 1000;
    nw = sw - bw; if (nw < 0) nw = 0; nc = sc - bc; if (nc < 0) nc = 0;
    printf "  ratio w/o start-up   %9.3fx  %9.3fx\n", nw / rw, (rc > 0 ? nc / rc : 0);
    printf "  %s: %.3fx of raw git without the harness start-up (goal at most %sx) — %s\n", l, nw / rw, g, (nw / rw <= g + 0 ? "goal met" : "goal missed");
  }'
}

compare "Stage all, 100,000 changed rows" unstage unstage "git add -A" "$ARGS/add.json" git_add
compare "Commit all, 100,000 changed rows" unstage undo_commit "git commit -a -m 'all rows'" \
  "$ARGS/commit-all.json" git_commit
compare "Commit of 100,000 staged rows" stage "undo_commit staged" "git commit -m 'staged rows'" \
  "$ARGS/commit-staged.json" git_commit
git reset -q
