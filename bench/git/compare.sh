#!/usr/bin/env bash
# Times two commands alternately and prints their medians and ratios.
#   compare.sh <label> <runs> <raw command...> :: <router command...>
# The goal is a ratio to raw Git of at most COMPARE_GOAL (1.1 unless set).
# The router side runs through the headless harness, whose own start-up the
# window does not pay per command; that start-up is timed separately (a
# request the router refuses before any Git runs) and also shown subtracted.
# Wall time suffers on a busy machine; CPU time (user + system, children
# included) is shown beside it as the steadier measure. Commands that change
# the repository get it back between runs: COMPARE_BEFORE and COMPARE_AFTER,
# when set, are shell commands run (untimed) before and after each timed run
# of either side.
set -euo pipefail
label="$1"; runs="$2"; shift 2
goal="${COMPARE_GOAL:-1.1}"
raw=(); while [ "$1" != "::" ]; do raw+=("$1"); shift; done; shift
routed=("$@")
invoke="${routed[0]}"
data_dir="${routed[2]}"
baseline=("$invoke" --data-dir "$data_dir" git_status '{"path":"/.."}')

# Prints "<wall µs> <cpu µs>" for one run of the command.
time_once() {
  local out start end status=0
  TIMEFORMAT='%3U %3S'
  start=$(date +%s%N)
  out=$( { time "$@" >/dev/null 2>&1 || status=$?; } 2>&1 )
  end=$(date +%s%N)
  if [ "$status" -ne 0 ] && [ "$*" != "${baseline[*]}" ]; then
    echo "bench: command failed: $*" >&2
    exit 1
  fi
  awk -v w=$(( (end - start) / 1000 )) -v t="$out" 'BEGIN { split(t, p, " "); printf "%d %d\n", w, (p[1] + p[2]) * 1000000 }'
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

# One timed run of a side, between the untimed steps that set its state up.
prepared() {
  if [ -n "${COMPARE_BEFORE:-}" ]; then eval "$COMPARE_BEFORE"; fi
  time_once "$@"
  if [ -n "${COMPARE_AFTER:-}" ]; then eval "$COMPARE_AFTER"; fi
}

# Warm-up: caches, index stat data.
prepared "${raw[@]}" >/dev/null; prepared "${routed[@]}" >/dev/null; time_once "${baseline[@]}" >/dev/null
: > /tmp/bench-compare-$$
for ((i = 0; i < runs; i++)); do
  echo "r $(prepared "${raw[@]}")" >> /tmp/bench-compare-$$
  echo "s $(prepared "${routed[@]}")" >> /tmp/bench-compare-$$
  echo "b $(time_once "${baseline[@]}")" >> /tmp/bench-compare-$$
done
pick() { awk -v k="$1" -v f="$2" '$1 == k {print $f}' /tmp/bench-compare-$$ | median; }
rw=$(pick r 2); sw=$(pick s 2); bw=$(pick b 2)
rc=$(pick r 3); sc=$(pick s 3); bc=$(pick b 3)
rm -f /tmp/bench-compare-$$
awk -v l="$label" -v g="$goal" -v n="$runs" -v rw="$rw" -v sw="$sw" -v bw="$bw" -v rc="$rc" -v sc="$sc" -v bc="$bc" 'BEGIN {
  printf "%s (median of %d runs)\n", l, n;
  printf "                          wall time      CPU time\n";
  printf "  raw git              %9.1f ms  %9.1f ms\n", rw / 1000, rc / 1000;
  printf "  through the router   %9.1f ms  %9.1f ms\n", sw / 1000, sc / 1000;
  printf "  harness start-up     %9.1f ms  %9.1f ms\n", bw / 1000, bc / 1000;
  nw = sw - bw; if (nw < 0) nw = 0; nc = sc - bc; if (nc < 0) nc = 0;
  printf "  ratio                %9.3fx  %9.3fx\n", sw / rw, (rc > 0 ? sc / rc : 0);
  printf "  ratio w/o start-up   %9.3fx  %9.3fx\n", nw / rw, (rc > 0 ? nc / rc : 0);
  # The window pays no harness start-up per command: the goal is on that ratio.
  printf "  %s: %.3fx of raw git without the harness start-up (goal at most %sx) — %s\n", l, nw / rw, g, (nw / rw <= g + 0 ? "goal met" : "goal missed");
}'
