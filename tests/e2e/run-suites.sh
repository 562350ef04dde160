#!/usr/bin/env bash
# Runs each end-to-end suite in its own node process against fresh windows.
# A suite that fails is run once more on its own, and both runs are
# reported: the window tests share one X server and session bus, and a
# failure that does not repeat is named so it can be looked into.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
failed_suites=()
flaky=()
for suite in suites/*.test.mjs; do
  if ! node --test --test-concurrency=1 "$suite"; then
    echo "suite failed, running it again alone: $suite"
    if node --test --test-concurrency=1 "$suite"; then flaky+=("$suite"); else failed_suites+=("$suite"); fi
  fi
done
if ((${#flaky[@]})); then echo "passed only on the second run: ${flaky[*]}"; fi
if ((${#failed_suites[@]})); then
  echo "end-to-end suites failed: ${failed_suites[*]}"
  exit 1
fi
echo "all end-to-end suites passed"
