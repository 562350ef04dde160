#!/usr/bin/env bash
# Generates the status benchmark's repository: 100,000 committed files in
# 2,000 folders, then 10,000 changes (5,000 modified, 5,000 untracked), and
# one committed 20,000-line file rewritten in the working tree.
#   make-status-repo.sh <target folder>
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

# 2,000 folders of 50 files each.
awk 'BEGIN {
  for (d = 0; d < 2000; d++) {
    dir = sprintf("src/d%04d", d);
    system("mkdir -p " dir);
    for (f = 0; f < 50; f++) {
      file = sprintf("%s/file%02d.txt", dir, f);
      printf "folder %d file %d\nsecond line\n", d, f > file;
      close(file);
    }
  }
  for (i = 1; i <= 20000; i++) printf "line %d of the large file\n", i > "large.txt";
  close("large.txt");
}'
git add -A
git commit -q -m "generated tree"

# 5,000 modified files (every 20th) and 5,000 untracked ones.
awk 'BEGIN {
  for (n = 0; n < 100000; n += 20) {
    file = sprintf("src/d%04d/file%02d.txt", int(n / 50), n % 50);
    printf "changed\n" >> file;
    close(file);
  }
  for (n = 0; n < 5000; n++) {
    file = sprintf("src/d%04d/new%02d.txt", n % 2000, int(n / 2000));
    printf "untracked %d\n", n > file;
    close(file);
  }
  for (i = 1; i <= 20000; i++) printf "line %d of the large file, rewritten\n", i > "large.txt";
  close("large.txt");
}'
git status --porcelain >/dev/null  # warms the index stat data
touch "$stamp"
