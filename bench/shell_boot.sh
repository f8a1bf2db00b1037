#!/usr/bin/env bash
# Start-up figures of corvane with the stand-in backend, under Xvfb, from its boot trace:
#   start to splash   from exec to the supervisor's first trace line (the set-up hook has
#                     made and shown the splash window by then); goal < 0.5 s warm
#   ready to shown    "wait_for_server: Ready" to "fastapi_thread: main_window_shown" in
#                     boot.log (1.0 s of it are fixed pauses); goal <= 1.1 s
#   idle memory       resident memory of the shell and its web-view processes 3 s after the
#                     main window is shown, the backend left out, summed as RSS (shared
#                     pages counted in each process) and as PSS (shared pages divided
#                     among their users); goal < 150 MB
# The first run is cold; the figures of the others are warm.
# Usage: bench/shell_boot.sh <corvane> <backend-standin> [runs, default 4]
set -u
if [ "${1:-}" != "--inner" ]; then
  corvane=$(readlink -f "$1") standin=$(readlink -f "$2") runs=${3:-4}
  out=$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")
  mkdir -p "$out/app/binaries/backend" "$out/run"
  chmod 700 "$out/run"
  cp "$corvane" "$out/app/corvane"
  cp "$standin" "$out/app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu"
  dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inner "$out" "$runs"
  rc=$?
  rm -rf "$out"
  exit $rc
fi

out=$2
runs=$3
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_CACHE_HOME="$out/home/.cache" LOCALAPPDATA="$out/local" TMPDIR="$out" XDG_RUNTIME_DIR="$out/run"
export CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_LOG="$out/requests.log"
unset CORVANE_RELANCE CORVANE_TEST_PROBE CORVANE_TEST_MAIN_PROBE CORVANE_TEST_ERROR_PROBE
boot="$out/local/Corvane/logs/boot.log"

descendants() {  # the process and all its descendants
  echo "$1"
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$c"; done
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
pss_kb() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
trace_ms() { grep -F "] $1" "$boot" | head -n1 | sed 's/^\[ *\([0-9]*\) ms\].*/\1/'; }

printf '%-5s %16s %16s %14s %14s\n' run "start→splash s" "ready→shown s" "idle RSS MB" "idle PSS MB"
for ((r = 1; r <= runs; r++)); do
  : >"$out/stamps.txt"
  t0=$(date +%s.%N)
  "$out/app/corvane" 2> >(while IFS= read -r line; do echo "$(date +%s.%N) $line"; done >"$out/stamps.txt") >/dev/null &
  pid=$!
  for ((i = 0; i < 300; i++)); do grep -q "fastapi_thread: main_window_shown" "$boot" 2>/dev/null && break; sleep 0.1; done
  sleep 3
  backend=$(sed -n 's/^start pid=\([0-9]*\) .*/\1/p' "$out/requests.log" | tail -n1)
  skip=" $(descendants "$backend" | tr '\n' ' ') "
  total=0
  pss=0
  for p in $(descendants "$pid"); do
    [[ "$skip" == *" $p "* ]] && continue
    [[ "$(readlink "/proc/$p/exe")" == */corvane || "$(readlink "/proc/$p/exe")" == */WebKit* ]] || continue
    total=$((total + $(rss_kb "$p")))
    pss=$((pss + $(pss_kb "$p")))
    [ -n "${BENCH_VERBOSE:-}" ] && echo "  $p $(tr "\0" " " </proc/$p/cmdline | cut -c1-60) $(rss_kb "$p") kB" >&2
  done
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  sleep 0.5
  splash=$(awk -v t0="$t0" '/fastapi_thread: enter/ { printf "%.3f", $1 - t0; exit }' "$out/stamps.txt")
  ready=$(trace_ms "wait_for_server: Ready")
  shown=$(trace_ms "fastapi_thread: main_window_shown")
  label=$([ "$r" -eq 1 ] && echo "$r cold" || echo "$r")
  printf '%-7s %14s %16s %14s %14s\n' "$label" "${splash:-?}" \
    "$(awk -v a="${ready:-0}" -v b="${shown:-0}" 'BEGIN { printf "%.3f", (b - a) / 1000 }')" \
    "$(awk -v k="$total" 'BEGIN { printf "%.1f", k / 1024 }')" "$(awk -v k="$pss" 'BEGIN { printf "%.1f", k / 1024 }')"
  : >"$out/requests.log"
done
