#!/usr/bin/env bash
# Builds and runs one example model in a fresh work folder and compares the run with the
# expected files in tests/examples/expected/<name>/: the results file, the run's standard
# error and its exit code. Paths under the work folder are written as WORK. With
# GOLDEN_UPDATE=1 the expected files are rewritten instead.
#   run_example.sh <zrl> <phreeqc stand-in> <example.zrl> <profile> <expected folder> <work folder>
set -uo pipefail
zrl=$1 standin=$2 example=$3 profile=$4 expected=$5 work=$6
name=$(basename "$example" .zrl)

rm -rf "$work" && mkdir -p "$work/bin" || exit 1
cp "$(dirname "$example")"/* "$work/" 2>/dev/null
# PHREEQC is found through the search path under its own name, with an empty database.
ln -s "$standin" "$work/bin/phreeqc"
: >"$work/phreeqc.dat"
cd "$work" || exit 1
export PATH="$work/bin:$PATH" ZRL_PHREEQC_DATABASE="$work/phreeqc.dat"
unset ZRL_PHREEQC ZRL_DATABASES

if ! "$zrl" build --profile "$profile" "$name.zrl" >build.out 2>build.err; then
  echo "build of $name failed:"; cat build.err; exit 1
fi
"$zrl" run "$name.zrlir.json" >run.out 2>run.err
echo $? >run.exit

mkdir -p actual
sed "s|$work|WORK|g" "$name.results.json" >actual/results.json
sed "s|$work|WORK|g" run.err >actual/run.stderr
cp run.exit actual/run.exit

if [ "${GOLDEN_UPDATE:-}" = 1 ]; then
  mkdir -p "$expected" && cp actual/* "$expected/" && exit 0
fi
status=0
for f in results.json run.stderr run.exit; do
  if ! diff -u "$expected/$f" "actual/$f"; then
    echo "$name: $f differs"; status=1
  fi
done
exit $status
