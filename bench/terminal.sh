#!/usr/bin/env bash
# Terminal throughput: a shell streams 30 MB of output through a session into
# the event sink (MB/s and events), side by side with reading the same stream
# from a bare pseudo terminal. The host should never be the bottleneck.
# Ctrl+C during a `yes` flood: how soon the prompt reaches a client that takes
# the output in at its own pace, beside a bare pseudo terminal read by the same
# client.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
BIN="$BUILD/test_terminal"
[ -x "$BIN" ] || { echo "bench: $BIN is missing; build it first" >&2; exit 1; }
"$BIN" --gtest_also_run_disabled_tests --gtest_filter='TerminalBench.*' --gtest_brief=1 | grep '^terminal:'
