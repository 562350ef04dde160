#!/usr/bin/env bash
# Start-up of the desktop window under Xvfb: time from exec to the page's
# first paint (the page reports it), and the memory of the window and its web
# processes (PSS, which shares library pages fairly) once it has painted.
# Each hardware-acceleration policy is measured; the median of RUNS starts.
#   scripts/bench startup            RUNS=5 by default
#   DRAVELO_DESKTOP=<binary> RUNS=9 bash bench/startup.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${DRAVELO_DESKTOP:-$ROOT/build/dravelo-desktop}"
RUNS="${RUNS:-5}"

if [ -z "${DRAVELO_BENCH_INNER:-}" ]; then
  export DRAVELO_BENCH_INNER=1
  exec "$ROOT/scripts/with-session" bash "${BASH_SOURCE[0]}" "$@"
fi

now_ms() { date +%s%3N; }

# PSS in kB of a process and all of its descendants.
pss_tree() {
  local pid="$1" total=0 kids
  if [ -r "/proc/$pid/smaps_rollup" ]; then
    total=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
  fi
  for kid in $(pgrep -P "$pid" || true); do
    kids=$(pss_tree "$kid")
    total=$((total + kids))
  done
  echo "$total"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "n/a"; else if (NR % 2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

one_run() {
  local policy="$1" home out start painted pid pss
  home="$(mktemp -d /tmp/dravelo-bench-XXXXXX)"
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  out="$home/out"
  start=$(now_ms)
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" DRAVELO_BENCH_FIRST_PAINT=1 DRAVELO_HW_ACCEL="$policy" \
    "$BIN" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q '^first-paint-epoch-ms ' "$out" 2>/dev/null && break
    sleep 0.05
  done
  painted=$(awk '/^first-paint-epoch-ms / {print $2}' "$out")
  # Let the web process settle before measuring memory.
  sleep 1.5
  pss=$(pss_tree "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  if [ -n "$painted" ]; then echo "$((painted - start)) $pss"; fi
}

# Goals: first paint within 1,500 ms of exec, and the window with its web
# processes under 400 MB.
GOAL_PAINT_MS=1500
GOAL_PSS_MB=400
echo "dravelo-desktop start-up under Xvfb ($RUNS runs each; median)"
printf '%-12s %16s %14s\n' policy first-paint-ms pss-mb
for policy in never on-demand always; do
  times=()
  mems=()
  for _ in $(seq 1 "$RUNS"); do
    r=$(one_run "$policy")
    [ -z "$r" ] && continue
    times+=("${r% *}")
    mems+=("${r#* }")
  done
  t=$(printf '%s\n' "${times[@]}" | median)
  m=$(printf '%s\n' "${mems[@]}" | median)
  [ "$m" != "n/a" ] && m=$((m / 1024))
  verdict="goal missed"
  if [ "$t" != "n/a" ] && [ "$m" != "n/a" ] && [ "$t" -le "$GOAL_PAINT_MS" ] && [ "$m" -le "$GOAL_PSS_MB" ]; then
    verdict="goal met"
  fi
  printf '%-12s %16s %14s   (goal first paint <= %d ms, PSS <= %d MB) — %s\n' "$policy" "$t" "$m" \
    "$GOAL_PAINT_MS" "$GOAL_PSS_MB" "$verdict"
done
echo "(the program's default is \"never\": no GPU is assumed)"
