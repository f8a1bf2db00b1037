#!/usr/bin/env bash
# scripts/check-format accepts a formatted source and names one with a mis-indented line.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Same file name in both, so that the main-header rule of the include order sees one file.
mkdir "$work/good" "$work/bad"
good=$work/good/atomic_file.cpp bad=$work/bad/atomic_file.cpp
cp "$root/base/atomic_file.cpp" "$good"
cp "$root/base/atomic_file.cpp" "$bad"
# One line of the body pushed three columns to the right.
sed -i '0,/^    return /s//       return /' "$bad"
cmp -s "$good" "$bad" && { echo "fixture: no line was changed"; exit 1; }

"$root/scripts/check-format" "$good" || { echo "a formatted file was reported"; exit 1; }
if out=$("$root/scripts/check-format" "$good" "$bad" 2>&1); then
  echo "a mis-indented file passed"; exit 1
fi
grep -q "$bad" <<<"$out" || { echo "the differing file is not named: $out"; exit 1; }
! grep -q "$good" <<<"$out" || { echo "a formatted file is named: $out"; exit 1; }
echo "check-format: a formatted file passes, a mis-indented one is named"
