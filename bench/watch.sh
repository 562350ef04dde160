#!/usr/bin/env bash
# Time to start watching a generated tree of 50,000 folders, and the idle cost of a
# watched repository whose index is rewritten every 500 ms beside one whose work-tree
# file is, and of an ignored file written every 200 ms in a 30,000-file repository
# beside the same writes to a file Git does not ignore.
#   bench/watch.sh [folders]      (BUILD_DIR: the configured build, default build/)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${BUILD_DIR:-$ROOT/build}" && pwd)"
cmake --build "$BUILD" --target bench-watch >/dev/null
exec "$BUILD/bench-watch" "${1:-50000}"
