#!/usr/bin/env bash
# Generates the log benchmark's repository: 20,000 commits on "main", with a
# side branch forked and merged back every ten commits (one in ten commits
# is a merge), written through git fast-import.
#   make-log-repo.sh <target folder>
set -euo pipefail
target="$1"
stamp="$target/.git/bench-stamp-v1"
if [ -f "$stamp" ]; then exit 0; fi
rm -rf "$target"
mkdir -p "$target"
cd "$target"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git init -q -b main .
awk 'BEGIN {
  n = 20000; main = 0; t = 1700000000;
  for (i = 1; i <= n; i++) {
    t += 60;
    if (i % 10 == 5 && main > 0) {
      # A side commit forked from the current main tip.
      printf "commit refs/heads/side\nmark :%d\n", i;
      printf "author Side Dev <side@example.com> %d +0000\ncommitter Side Dev <side@example.com> %d +0000\n", t, t;
      msg = sprintf("side change %d", i);
      printf "data %d\n%s\nfrom :%d\n", length(msg), msg, main;
      content = sprintf("side %d\n", i);
      printf "M 644 inline side.txt\ndata %d\n%s\n", length(content), content;
      side = i;
      continue;
    }
    printf "commit refs/heads/main\nmark :%d\n", i;
    printf "author Main Dev <main@example.com> %d +0000\ncommitter Main Dev <main@example.com> %d +0000\n", t, t;
    msg = (i % 10 == 0 && side > 0) ? sprintf("merge side %d", side) : sprintf("main change %d", i);
    printf "data %d\n%s\n", length(msg), msg;
    if (main > 0) printf "from :%d\n", main;
    if (i % 10 == 0 && side > 0) { printf "merge :%d\n", side; side = 0; }
    content = sprintf("main %d\n", i);
    printf "M 644 inline file%d.txt\ndata %d\n%s\n", i % 100, length(content), content;
    main = i;
  }
}' | git fast-import --quiet
git checkout -q main
touch "$stamp"
