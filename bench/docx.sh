#!/usr/bin/env bash
# docx-text against pandoc -t plain and against the floor of inflating the
# main part alone (unzip -p), on generated documents whose main part
# inflates to 1 MB, 10 MB and 50 MB (cached under build/bench-data/docx).
# Prints the time (median of the runs) and the peak memory (largest resident
# set of the runs) of each tool side by side, and checks two goals:
#   time:   docx-text faster than pandoc;
#   memory: docx-text's peak resident set above its start-up (measured in
#           the same run on a 10 KB document of the same make, which loads
#           and touches the same libraries and tables) at most 3x the
#           inflated main part.
# pandoc needs about 26 s and 900 MB at 10 MB, and several minutes and GBs
# at 50 MB: it runs once, and only on the documents up to 10 MB.
# Usage: bench/docx.sh [path to docx-text]   (default: build/docx-text)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-${DOCX_TEXT:-$root/build/docx-text}}"
if [ ! -x "$bin" ]; then
  echo "docx-text not found at $bin (build it first, or pass its path)" >&2
  exit 1
fi
for tool in pandoc unzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

data="$root/build/bench-data/docx"
mkdir -p "$data"
generator="$root/bench/docx/make_sized.py"
# The documents are remade when the generator changes.
stamp="$(sha256sum "$generator" | cut -c1-12)"
sizes=(1 10 50)
for mb in 0.01 "${sizes[@]}"; do
  doc="$data/main-${mb}mb-$stamp.docx"
  if [ ! -f "$doc" ]; then
    echo "Generating the document with a ${mb} MB main part..." >&2
    rm -f "$data"/main-"${mb}"mb-*.docx
    /usr/bin/python3 "$generator" "$doc" "$mb"
  fi
done
tiny="$data/main-0.01mb-$stamp.docx"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# measure NAME RUNS COMMAND...: appends "NAME seconds kilobytes" per run.
measure() {
  local name="$1" runs="$2"
  shift 2
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "$name %e %M" -o "$work/one" "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; echo "$name failed" >&2; exit 1; }
    cat "$work/one" >>"$work/results"
  done
}

: >"$work/results"
measure startup 5 sh -c '"$0" < "$1"' "$bin" "$tiny"
for mb in "${sizes[@]}"; do
  doc="$data/main-${mb}mb-$stamp.docx"
  inflated=$(unzip -l "$doc" word/document.xml | awk 'NR == 4 { print $1 }')
  echo "size $mb $inflated" >>"$work/results"
  measure "docx-text-$mb" 5 sh -c '"$0" < "$1"' "$bin" "$doc"
  measure "unzip-$mb" 5 unzip -p "$doc" word/document.xml
  if ((mb <= 10)); then
    measure "pandoc-$mb" 1 pandoc -f docx -t plain "$doc" -o /dev/null
  fi
done

/usr/bin/python3 - "$work/results" <<'PY'
import statistics, sys
runs, sizes = {}, {}
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "size":
        sizes[int(f[1])] = int(f[2])
        continue
    runs.setdefault(f[0], []).append((float(f[1]), int(f[2])))

def fig(name):
    r = runs.get(name)
    if not r:
        return None
    return statistics.median(t for t, _ in r), max(m for _, m in r) / 1024

startup_mb = fig("startup")[1]
print(f"docx-text start-up (10 KB main part): {startup_mb:.1f} MiB peak resident set")
print(f"{'main part':>10} {'docx-text':>18} {'unzip -p (floor)':>20} {'pandoc -t plain':>20}")
met = True
for mb, inflated in sorted(sizes.items()):
    dt, un, pa = fig(f"docx-text-{mb}"), fig(f"unzip-{mb}"), fig(f"pandoc-{mb}")
    cell = lambda x: f"{x[0]:7.2f}s {x[1]:7.1f}MiB" if x else f"{'not run':>18}"
    print(f"{inflated / 1e6:8.1f}MB {cell(dt):>18} {cell(un):>20} {cell(pa):>20}")
for mb, inflated in sorted(sizes.items()):
    dt, un, pa = fig(f"docx-text-{mb}"), fig(f"unzip-{mb}"), fig(f"pandoc-{mb}")
    name = f"{inflated / 1e6:.0f} MB main part"
    print(f"{name}: docx-text takes {dt[0] / un[0]:.1f}x the time of inflating the main part alone")
    if pa:
        ok = dt[0] < pa[0]
        met &= ok
        print(f"{name}: time docx-text {dt[0]:.2f}s, pandoc {pa[0]:.2f}s, pandoc/docx-text {pa[0] / dt[0]:.1f}x "
              f"(goal: faster than pandoc) — {'goal met' if ok else 'goal missed'}")
    above = max(dt[1] - startup_mb, 0.0)
    ratio = above * 1024 * 1024 / inflated
    ok = ratio <= 3.0
    met &= ok
    print(f"{name}: memory docx-text {dt[1]:.1f} MiB ({above:.1f} MiB above start-up, {ratio:.2f}x the inflated "
          f"main part), unzip -p {un[1]:.1f} MiB" + (f", pandoc {pa[1]:.1f} MiB" if pa else "") +
          f" (goal: at most 3x above start-up) — {'goal met' if ok else 'goal missed'}")
print("docx-text against pandoc and the floor — " + ("goal met" if met else "goal missed"))
PY
