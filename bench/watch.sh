#!/usr/bin/env bash
# Time to start watching a generated tree of 50,000 folders.
#   bench/watch.sh [folders]      (BUILD_DIR: the configured build, default build/)
# The benchmark program is compiled and linked exactly like build/dravelo-invoke,
# from the commands that build folder records for it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${BUILD_DIR:-$ROOT/build}" && pwd)"
cmake --build "$BUILD" --target dravelo-invoke >/dev/null

cd "$BUILD"
obj="CMakeFiles/bench-watch.dir/watch_bench.cpp.o"
mkdir -p "$(dirname "$obj")"
compile="$(ninja -t commands dravelo-invoke | grep -F -- '-c '"$ROOT"'/src/tools/dravelo_invoke.cpp' | tail -1)"
link="$(ninja -t commands dravelo-invoke | grep -F -- '-o dravelo-invoke' | tail -1)"
if [ -z "$compile" ] || [ -z "$link" ]; then
  echo "watch: cannot find how $BUILD builds dravelo-invoke" >&2
  exit 1
fi
compile="${compile//CMakeFiles\/dravelo-invoke.dir\/src\/tools\/dravelo_invoke.cpp.o/$obj}"
compile="${compile//$ROOT\/src\/tools\/dravelo_invoke.cpp/$ROOT/bench/watch/watch_bench.cpp}"
link="${link//CMakeFiles\/dravelo-invoke.dir\/src\/tools\/dravelo_invoke.cpp.o/$obj}"
link="${link//-o dravelo-invoke/-o bench-watch}"
eval "$compile -O2"
eval "$link"
exec "$BUILD/bench-watch" "${1:-50000}"
