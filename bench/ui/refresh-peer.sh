#!/usr/bin/env bash
# The peer of the dashboard's "Refresh all": the Git commands that refreshing one
# repository asks for, run from a shell over every repository with the same
# number of workers as the window uses.
#   refresh-peer.sh <workers> <repository>...
set -uo pipefail
workers="$1"; shift
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_TERMINAL_PROMPT=0
refresh_one() {
  cd "$1" || return 0
  git fetch -q >/dev/null 2>&1
  git rev-parse --abbrev-ref '@{u}' >/dev/null 2>&1
  git rev-list --left-right --count '@{u}...HEAD' >/dev/null 2>&1
  git status -b --porcelain >/dev/null 2>&1
  git branch --format='%(refname:short)' >/dev/null 2>&1
  git rev-parse --abbrev-ref HEAD >/dev/null 2>&1
  git remote get-url origin >/dev/null 2>&1
  return 0
}
export -f refresh_one
printf '%s\0' "$@" | xargs -0 -n 1 -P "$workers" bash -c 'refresh_one "$0"'
