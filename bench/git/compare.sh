#!/usr/bin/env bash
# Times two commands alternately and prints their medians and ratio.
#   compare.sh <label> <runs> <raw command...> :: <router command...>
# The router side runs through the headless harness, whose own start-up the
# window does not pay per command; that start-up is timed separately (a
# command that runs no Git) and also shown subtracted.
set -euo pipefail
label="$1"; runs="$2"; shift 2
raw=(); while [ "$1" != "::" ]; do raw+=("$1"); shift; done; shift
routed=("$@")
invoke="${routed[0]}"
data_dir="${routed[2]}"
baseline=("$invoke" --data-dir "$data_dir" git_status '{"path":"/.."}')

now() { date +%s%N; }
time_once() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1 || [ "$*" = "${baseline[*]}" ] || { echo "bench: command failed: $*" >&2; exit 1; }
  end=$(now)
  echo $(( (end - start) / 1000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

# Warm-up: caches, index stat data.
time_once "${raw[@]}" >/dev/null; time_once "${routed[@]}" >/dev/null; time_once "${baseline[@]}" >/dev/null
r=(); s=(); b=()
for ((i = 0; i < runs; i++)); do
  r+=("$(time_once "${raw[@]}")")
  s+=("$(time_once "${routed[@]}")")
  b+=("$(time_once "${baseline[@]}")")
done
mr=$(printf '%s\n' "${r[@]}" | median)
ms=$(printf '%s\n' "${s[@]}" | median)
mb=$(printf '%s\n' "${b[@]}" | median)
awk -v l="$label" -v r="$mr" -v s="$ms" -v b="$mb" -v n="$runs" 'BEGIN {
  net = s - b; if (net < 0) net = 0;
  printf "%s (median of %d runs)\n", l, n;
  printf "  raw git:               %8.1f ms\n", r / 1000;
  printf "  through the router:    %8.1f ms  (harness start-up %.1f ms included)\n", s / 1000, b / 1000;
  printf "  ratio:                 %8.3fx  (goal <= 1.1x)\n", s / r;
  printf "  ratio without start-up:%8.3fx\n", net / r;
}'
