#!/usr/bin/env bash
# Scrubs every corpus document and checks that LibreOffice opens the copy and
# reads the same text from it as from the original.
# Usage: libreoffice_check.sh <docx-scrub> <soffice> <corpus folder>
set -euo pipefail
scrub="$1" soffice="$2" corpus="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out" "$work/profile"
for doc in "$corpus"/*.docx; do
  base="$(basename "$doc" .docx)"
  cp "$doc" "$work/in/$base.docx"
  "$scrub" "$doc" > "$work/in/$base.scrubbed.docx"
done
# One LibreOffice process converts them all, with a private profile.
timeout 500 "$soffice" -env:UserInstallation="file://$work/profile" --headless \
  --convert-to 'txt:Text (encoded):UTF8' --outdir "$work/out" "$work"/in/*.docx >/dev/null 2>&1
status=0
for doc in "$corpus"/*.docx; do
  base="$(basename "$doc" .docx)"
  if [ ! -s "$work/out/$base.scrubbed.txt" ]; then
    echo "FAIL $base: LibreOffice did not convert the scrubbed copy"; status=1; continue
  fi
  if ! cmp -s "$work/out/$base.txt" "$work/out/$base.scrubbed.txt"; then
    echo "FAIL $base: text differs after scrubbing"
    diff "$work/out/$base.txt" "$work/out/$base.scrubbed.txt" || true
    status=1; continue
  fi
  echo "ok $base"
done
exit $status
