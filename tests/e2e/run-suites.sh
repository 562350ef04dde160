#!/usr/bin/env bash
# Runs each end-to-end suite in its own node process against fresh windows.
# A suite that fails fails the run. It is then run once more on its own and
# that result is printed beside the failure, to help tell a fault that repeats
# from one that does not; a pass on the second run does not make it green.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
failed_suites=()
for suite in suites/*.test.mjs; do
  if ! node --test --test-concurrency=1 "$suite"; then
    failed_suites+=("$suite")
    echo "suite failed, running it again alone to see whether it repeats: $suite"
    if node --test --test-concurrency=1 "$suite"; then
      echo "suite failed once and passed when run again alone (still a failure): $suite"
    else
      echo "suite failed again when run alone: $suite"
    fi
  fi
done
if ((${#failed_suites[@]})); then
  echo "end-to-end suites failed: ${failed_suites[*]}"
  exit 1
fi
echo "all end-to-end suites passed"
