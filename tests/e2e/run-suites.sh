#!/usr/bin/env bash
# Runs each end-to-end suite in its own node process against fresh windows.
# A suite that fails fails the run. It is then run once more on its own and
# that result is printed beside the failure, to help tell a fault that repeats
# from one that does not; a pass on the second run does not make it green.
#
# The failures are summed up again at the very end (each failed test with where
# and why it failed), where a log cut to its last lines still shows them.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# The failed tests of a TAP log: each "not ok" line of a test (not of a suite)
# with its location and error, without the stack.
failures() {
  awk '
    /^ *not ok / { keep = 1; suite = 0; block = $0; next }
    keep && /failureType: .subtestsFailed/ { suite = 1 }
    keep && /^ *(stack:|\.\.\.$)/ { if (!suite) print block; keep = 0; next }
    keep && /^ *(duration_ms|failureType:|code:|name:|operator:|---$)/ { next }
    keep { block = block "\n" $0 }
  ' "$1" | sed 's/^ *//'
}

failed_suites=()
summary=""
for suite in suites/*.test.mjs; do
  log="$logs/$(basename "$suite").log"
  if ! node --test --test-concurrency=1 "$suite" 2>&1 | tee "$log"; then
    failed_suites+=("$suite")
    summary+=$'\n'"== $suite"$'\n'"$(failures "$log")"
    echo "suite failed, running it again alone to see whether it repeats: $suite"
    if node --test --test-concurrency=1 "$suite" 2>&1 | tee "$log.again"; then
      summary+=$'\n'"-- passed when run again alone (still a failure)"
    else
      summary+=$'\n'"-- failed again when run alone:"$'\n'"$(failures "$log.again")"
    fi
  fi
done
if ((${#failed_suites[@]})); then
  echo "what failed:$summary"
  echo "end-to-end suites failed: ${failed_suites[*]}"
  exit 1
fi
echo "all end-to-end suites passed"
