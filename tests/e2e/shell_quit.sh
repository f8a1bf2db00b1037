#!/usr/bin/env bash
# Runs corvane under Xvfb with the stand-in backend, whose page starts a model run on a
# stand-in zrl that sleeps with a child of its own (as a run waits for PHREEQC), and ends the
# shell while the run is under way:
#   kill9    kill -9 of the shell: 1 s later neither the run nor its child is left, and the
#            next start removes the run's working folder and shows the main window
#   sigterm  SIGTERM: the backend gets its shutdown request and ends by itself, the shell
#            exits with 143 within 15 s, and nothing it started is left
#   tray     the tray's quit item: the shell exits 0 within the backend's stop and the task
#            bound, nothing is left, and a second start afterwards shows the main window
#   relaunch the tray's quit item with a backend that ignores its shutdown request, and a
#            second start during the stop: the first one starts anew and shows the window
# Screenshots of the screen with the run under way and of the next start's main window are
# kept in the output folder.
# Usage: shell_quit.sh <corvane> <backend-standin> <zrl stub> <output folder> <case>
set -u
if [ "${1:-}" != "--inner" ]; then
  corvane=$1 standin=$2 stub=$3 out=$4 case=$5
  rm -rf "$out"
  mkdir -p "$out/app/binaries/backend" "$out/home" "$out/local" "$out/run"
  chmod 700 "$out/run"
  cp "$corvane" "$out/app/corvane"
  cp "$standin" "$out/app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu"
  cp "$stub" "$out/app/zrl"
  export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  exec timeout 170 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inner "$out" "$case"
fi

out=$2
case=$3
app="$out/app"
base="$out/run/corvane-zrl"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_CACHE_HOME="$out/home/.cache" LOCALAPPDATA="$out/local" TMPDIR="$out" XDG_RUNTIME_DIR="$out/run"
export CORVANE_STANDIN_LOG="$out/requests.log" CORVANE_STANDIN_MODE=ready CORVANE_ZRL_PATH="$app/zrl"
export CORVANE_STANDIN_PAGE_SCRIPT="$out/run.js"
unset CORVANE_RELANCE CORVANE_ADDONS_DIR APPDATA CORVANE_TEST_PROBE CORVANE_TEST_MAIN_PROBE CORVANE_TEST_ERROR_PROBE
requests="$out/requests.log"

cat >"$out/run.js" <<'JS'
(async () => {
  const show = (text) => { document.getElementById('ok').textContent = text; };
  show('modèle en cours…');
  try {
    const r = await window.corvane.invoke('zrl_executer', { jeton: 41, source: 'RESERVOIR run-sleep\n' });
    show('run answered code=' + r.code);
  } catch (e) {
    show('run failed: ' + e);
  }
})();
JS

. "$(dirname "$0")/checks.sh"
none_alive() {
  for p in "$@"; do alive "$p" && { echo "still alive: $p $(tr '\0' ' ' <"/proc/$p/cmdline")"; return 1; }; done
  return 0
}
backend_pid() { sed -n 's/^start pid=\([0-9]*\) .*/\1/p' "$requests" 2>/dev/null | tail -n1; }
start_shell() {  # start_shell <tag>: runs the copied shell in the background
  "$app/corvane" >"$out/stdout-$1.txt" 2>"$out/stderr-$1.txt" &
  spid=$!
}
run_pids_file() { compgen -G "$base/corvane-zrl-41-*/tmp/run.pids" | head -n1; }
# Waits for the run's pids (written in its TMPDIR) and keeps them in run.pids.
catch_run() {
  local f
  for ((i = 0; i < 600; i++)); do
    f=$(run_pids_file)
    if [ -n "$f" ] && [ -s "$f" ]; then
      cp "$f" "$out/run.pids"
      run_dir=$(dirname "$(dirname "$f")")
      read -r run_pid run_child <"$out/run.pids"
      return 0
    fi
    sleep 0.05
  done
  return 1
}
screenshot() {  # the whole screen, as PNG
  xwd -root -silent >"$out/$1.xwd" && python3 "$(dirname "$0")/xwd_to_png.py" "$out/$1.xwd" "$out/$1.png"
  rm -f "$out/$1.xwd"
}
png() { head -c 8 "$1" 2>/dev/null | od -An -tx1 | grep -q '89 50 4e 47'; }
no_work_folders() { ! compgen -G "$base/corvane-zrl-*" >/dev/null; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
second_start() {  # a start after the first has gone: the main window shows the backend's page
  export CORVANE_TEST_MAIN_PROBE="$out/probe-next"
  CORVANE_STANDIN_PAGE_SCRIPT="" timeout 60 "$app/corvane" >"$out/stdout-next.txt" 2>"$out/stderr-next.txt"
  next_rc=$?
  unset CORVANE_TEST_MAIN_PROBE
}

case "$case" in
kill9)
  start_shell run
  check "the run started with TMPDIR in its working folder" catch_run
  bpid=$(backend_pid)
  sleep 0.5
  screenshot run_under_way
  check "the screen with the run under way" png "$out/run_under_way.png"
  kill -9 "$spid"
  wait "$spid" 2>/dev/null
  sleep 1
  check "neither the run nor its child is left 1 s after kill -9 (pids $run_pid $run_child)" none_alive "$run_pid" "$run_child"
  check "nor the backend" none_alive "$bpid"
  check "the killed run left its working folder" test -d "$run_dir"
  check "which names its shell" test -s "$run_dir/owner"
  check "and holds zrl's own temporary folder" test -d "$run_dir/tmp/zrl-phreeqc-$run_pid"
  second_start
  check "the next start runs (got $next_rc)" test "$next_rc" -eq 0
  check "and shows the backend's page" has "$out/probe-next/main.json" '\"url\":\"http://localhost:8001/\"'
  check "the run's working folder is gone" test ! -e "$run_dir"
  check "the start said so" has "$out/stdout-next.txt" "[App] Dossier de travail d'une exécution interrompue supprimé : $run_dir"
  check "no working folder is left" no_work_folders
  ;;
sigterm)
  start_shell run
  check "the run started" catch_run
  bpid=$(backend_pid)
  sleep 0.5
  screenshot run_under_way
  check "the screen with the run under way" png "$out/run_under_way.png"
  t0=$(date +%s.%N)
  kill -TERM "$spid"
  wait "$spid"
  rc=$?
  t1=$(date +%s.%N)
  echo "SIGTERM to exit: $(elapsed "$t0" "$t1") s"
  check "the shell exits 143 (got $rc)" test "$rc" -eq 143
  check "within 15 s" awk -v e="$(elapsed "$t0" "$t1")" 'BEGIN { exit !(e < 15) }'
  check "the signal is named" has "$out/stdout-run.txt" "[App] Signal SIGTERM reçu : fermeture (code 143)"
  check "the backend got the shutdown request" grep -q "^POST /api/shutdown .* source=ostrel-close" "$requests"
  check "and ended by itself" has "$requests" "stopped after shutdown"
  check "which the console says" has "$out/stdout-run.txt" "[App] Backend arrêté (sortie propre)"
  check "nothing is left" none_alive "$run_pid" "$run_child" "$bpid"
  check "the run's folder is gone" no_work_folders
  check "so is the shell's lock in the working base" test -z "$(ls -A "$base")"
  ;;
tray)
  export CORVANE_TEST_MAIN_PROBE="$out/probe"
  start_shell run
  check "the run started" catch_run
  bpid=$(backend_pid)
  t0=$(date +%s.%N)
  wait "$spid"
  rc=$?
  t1=$(date +%s.%N)
  unset CORVANE_TEST_MAIN_PROBE
  echo "run seen to exit: $(elapsed "$t0" "$t1") s"
  check "the shell exits 0 (got $rc)" test "$rc" -eq 0
  check "quit came from the tray during the run" has "$out/stdout-run.txt" "[App] Quitter demande depuis la zone de notification"
  check "within the backend's stop and the task bound" awk -v e="$(elapsed "$t0" "$t1")" 'BEGIN { exit !(e < 12) }'
  check "the backend got the shutdown request" grep -q "^POST /api/shutdown .* source=ostrel-close" "$requests"
  check "nothing is left" none_alive "$run_pid" "$run_child" "$bpid"
  check "the run's folder is gone" no_work_folders
  cp "$out/probe/main.png" "$out/main_during_run.png" 2>/dev/null
  second_start
  check "a second start afterwards runs (got $next_rc)" test "$next_rc" -eq 0
  check "and shows the main window" has "$out/probe-next/main.json" '\"url\":\"http://localhost:8001/\"'
  check "the screenshot of that window" png "$out/probe-next/main.png"
  ;;
relaunch)
  export CORVANE_TEST_MAIN_PROBE="$out/probe" CORVANE_STANDIN_MODE=ignores_shutdown
  start_shell run
  first=$spid
  check "the run started" catch_run
  bpid=$(backend_pid)
  check "the quit began" wait_for 30 has "$out/stdout-run.txt" "[App] Quitter demande depuis la zone de notification"
  rm -f "$out/probe/main.json"
  env -u CORVANE_TEST_MAIN_PROBE timeout 20 "$app/corvane" >"$out/stdout-second.txt" 2>"$out/stderr-second.txt"
  rc=$?
  check "the second start hands over and exits 0 (got $rc)" test "$rc" -eq 0
  wait "$first"
  rc=$?
  check "the first one exits 0 (got $rc)" test "$rc" -eq 0
  check "its run, the run's child and its backend are gone" none_alive "$run_pid" "$run_child" "$bpid"
  check "the relaunched shell shows the main window" wait_for 60 test -s "$out/probe/main.json"
  check "with the backend's page" has "$out/probe/main.json" '\"url\":\"http://localhost:8001/\"'
  cp "$out/probe/main.png" "$out/main_after_relaunch.png" 2>/dev/null
  check "the relaunched shell ends too" wait_for 60 flock -n "$out/run/Corvane-instance-vivante.lock" true
  check "no working folder is left" no_work_folders
  ;;
*)
  echo "unknown case $case"
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  for f in "$out"/stdout-*.txt "$out"/stderr-*.txt "$requests"; do echo "--- $f"; cat "$f"; done
  exit 1
fi
