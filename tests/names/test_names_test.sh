#!/usr/bin/env bash
# Every test registered in the build tree has a name of at most LIMIT characters, so that the
# lines of ctest stay readable; names one per line those that are longer.
set -euo pipefail
build=$1 limit=$2
names=$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "no tests listed in $build"; exit 1; }
long=$(awk -v limit="$limit" 'length($0) > limit' <<<"$names")
if [ -n "$long" ]; then
  echo "test names longer than $limit characters:"
  echo "$long"
  exit 1
fi
