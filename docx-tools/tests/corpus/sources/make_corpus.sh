#!/usr/bin/env bash
# Regenerates the corpus documents in ../ from the sources in this folder.
# Run once by hand; the outputs are committed. Needs libreoffice-writer-nogui,
# python3-docx and zip (Debian packages).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(dirname "$here")"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
soffice -env:UserInstallation="file://$profile" --headless \
  --convert-to 'docx:MS Word 2007 XML' --outdir "$out" "$here"/*.fodt
/usr/bin/python3 "$here/make_python_docx.py" "$out"
/usr/bin/python3 "$here/make_reviewed.py" "$out"
/usr/bin/python3 "$here/make_handmade.py" "$out"
