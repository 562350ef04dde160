#!/usr/bin/env bash
# Generates the all-rows benchmark's repository: 100,000 committed files in
# 1,000 folders, then every one of them changed in the working tree.
#   make-rows-repo.sh <target folder>
set -euo pipefail
target="$1"
stamp="$target/.git/bench-stamp-v1"
if [ -f "$stamp" ]; then exit 0; fi
rm -rf "$target"
mkdir -p "$target"
cd "$target"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git init -q -b main .
git config user.name Bench
git config user.email bench@example.com
git config commit.gpgsign false
git config gc.auto 0

awk 'BEGIN {
  for (d = 0; d < 1000; d++) {
    dir = sprintf("src/d%03d", d);
    system("mkdir -p " dir);
    for (f = 0; f < 100; f++) {
      file = sprintf("%s/file%02d.txt", dir, f);
      printf "folder %d file %d\n", d, f > file;
      close(file);
    }
  }
}'
git add -A
git commit -q -m "generated tree"
awk 'BEGIN {
  for (d = 0; d < 1000; d++)
    for (f = 0; f < 100; f++) {
      file = sprintf("src/d%03d/file%02d.txt", d, f);
      printf "changed\n" >> file;
      close(file);
    }
}'
git status --porcelain >/dev/null  # warms the index stat data
touch "$stamp"
