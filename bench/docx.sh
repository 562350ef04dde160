#!/usr/bin/env bash
# docx-text against pandoc -t plain and docx2txt on the docx corpus and on a
# generated 500-page document. Prints each tool's mean time and the ratio
# other/docx-text (above 1: docx-text is faster).
# Usage: bench/docx.sh [path to docx-text]   (default: build/docx-text)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-${DOCX_TEXT:-$root/build/docx-text}}"
if [ ! -x "$bin" ]; then
  echo "docx-text not found at $bin (build it first, or pass its path)" >&2
  exit 1
fi
for tool in pandoc docx2txt hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "Generating the 500-page document..." >&2
/usr/bin/python3 "$root/bench/docx/make_large.py" "$work/generated-500-pages.docx" 500

docs=("$root"/docx-tools/tests/corpus/*.docx "$work/generated-500-pages.docx")
for doc in "${docs[@]}"; do
  name="$(basename "$doc" .docx)"
  runs=20
  [ "$name" = generated-500-pages ] && runs=5
  hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/$name.json" \
    -n docx-text "'$bin' < '$doc' > /dev/null" \
    -n pandoc "pandoc -f docx -t plain '$doc' -o /dev/null" \
    -n docx2txt "docx2txt '$doc' - > /dev/null" >/dev/null 2>"$work/hyperfine.log" \
    || { cat "$work/hyperfine.log" >&2; exit 1; }
done

/usr/bin/python3 - "$work" "${docs[@]}" <<'PY'
import json, math, os, sys
work, docs = sys.argv[1], sys.argv[2:]
rows, ratios = [], {"pandoc": [], "docx2txt": []}
for doc in docs:
    name = os.path.basename(doc)[:-5]
    res = {r["command"]: r["mean"] for r in json.load(open(os.path.join(work, name + ".json")))["results"]}
    t = res["docx-text"]
    for peer in ratios:
        ratios[peer].append(res[peer] / t)
    rows.append((name, t, res["pandoc"], res["docx2txt"]))
print(f"{'document':24} {'docx-text':>11} {'pandoc':>11} {'docx2txt':>11} {'pandoc/dt':>10} {'docx2txt/dt':>12}")
for name, t, p, d in rows:
    print(f"{name:24} {t*1000:9.1f}ms {p*1000:9.1f}ms {d*1000:9.1f}ms {p/t:9.1f}x {d/t:11.1f}x")
geo = {k: math.exp(sum(map(math.log, v)) / len(v)) for k, v in ratios.items()}
print(f"geometric mean: pandoc/docx-text {geo['pandoc']:.1f}x, docx2txt/docx-text {geo['docx2txt']:.1f}x")
slow = [k for k, v in geo.items() if v <= 1.0]
print("docx-text against pandoc and docx2txt (goal faster than both)" + ("" if not slow else ", slower than " + ", ".join(slow)) + " — " + ("goal met" if not slow else "goal missed"))
PY
