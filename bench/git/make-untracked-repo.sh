#!/usr/bin/env bash
# Generates the untracked-folder benchmark's repository: 50,000 committed
# files in 1,000 folders, and an untracked node_modules/ of 3,000 small files
# in 300 packages. Also writes, beside the repository, the scratch index of
# the raw Git peer (node_modules/ as intent-to-add entries).
#   make-untracked-repo.sh <target folder> <peer index file>
set -euo pipefail
target="$1"
index="$2"
stamp="$target/.git/bench-stamp-v1"
if [ -f "$stamp" ] && [ -f "$index" ]; then exit 0; fi
rm -rf "$target" "$index"
mkdir -p "$target"
cd "$target"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git init -q -b main .
git config user.name Bench
git config user.email bench@example.com
git config commit.gpgsign false

awk 'BEGIN {
  for (d = 0; d < 1000; d++) {
    dir = sprintf("src/d%04d", d);
    system("mkdir -p " dir);
    for (f = 0; f < 50; f++) {
      file = sprintf("%s/file%02d.txt", dir, f);
      printf "folder %d file %d\nsecond line\n", d, f > file;
      close(file);
    }
  }
}'
git add -A
git commit -q -m "generated tree"

awk 'BEGIN {
  for (p = 0; p < 300; p++) {
    dir = sprintf("node_modules/pkg%03d/lib", p);
    system("mkdir -p " dir);
    for (f = 0; f < 10; f++) {
      file = sprintf("%s/m%d.js", dir, f);
      printf "// package %d module %d\n\"use strict\";\nmodule.exports = function m%d() {\n  return %d;\n};\n", p, f, f, p * 10 + f > file;
      close(file);
    }
  }
}'
git status --porcelain >/dev/null  # warms the index stat data
GIT_INDEX_FILE="$index" git add --intent-to-add -- node_modules/
touch "$stamp"
