#!/usr/bin/env bash
# Runs corvane under Xvfb with the stand-in backend installed beside it and checks one case:
#   ready             start, Ready, the main window shows the backend's page (screenshot),
#                     quit from the tray, the backend got the shutdown request and is gone
#   ignores_shutdown  the backend ignores the request: forced within the request + 5 s
#   kill9             kill -9 of the shell leaves no backend, worker or session child after
#                     1 s; the next start removes what the killed run left
#   second_instance   a second start hands over to the first and exits 0; SIGTERM ends the
#                     first with its backend's whole tree
#   relaunch          a second start while the first is quitting: the first starts anew
#                     once its backend is stopped
#   exits_at_once     the backend ends at once: 40 attempts, then the time-out error; its
#                     standard error is in backend_amorce.log
#   wrong_instance    a backend of another run answers: the splash page shows the error
#   port_held         another program holds the port: the splash page shows the error and
#                     that program is left alone
#   ipv6_foreign      another program listens on [::1]:8001 (where localhost goes first): the
#                     start fails with the port error, and that program receives nothing
#   backend_killed    the backend dies while the shell runs and another server takes the port:
#                     the pages (main window and panel) reload from it without the bridge, and
#                     their old documents can no longer use it
#   lock_unusable     two shells without a usable instance lock: the second ends nobody's
#                     processes, the first one's backend lives on
#   replaced_exe      a backend left running whose file was replaced since is ended as an
#                     orphan, and the start goes on to the main window
# In most cases the backend starts a worker in its group and a child in a session of its
# own (CORVANE_STANDIN_CHILDREN): they end with it.
# The boot trace of each run is kept; the backend's token appears in no log.
# Usage: shell_backend.sh <corvane> <backend-standin> <output folder> <case>
set -u
if [ "${1:-}" != "--inner" ]; then
  corvane=$1 standin=$2 out=$3 case=$4
  rm -rf "$out"
  mkdir -p "$out/app/binaries/backend" "$out/home" "$out/local" "$out/run" "$out/other"
  chmod 700 "$out/run"
  cp "$corvane" "$out/app/corvane"
  cp "$standin" "$out/app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu"
  cp "$standin" "$out/other/some-server"
  export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  exec timeout 170 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inner "$out" "$case"
fi

out=$2
case=$3
app="$out/app"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_CACHE_HOME="$out/home/.cache" LOCALAPPDATA="$out/local" TMPDIR="$out" XDG_RUNTIME_DIR="$out/run"
export CORVANE_STANDIN_LOG="$out/requests.log"
unset CORVANE_RELANCE CORVANE_ADDONS_DIR APPDATA CORVANE_TEST_PROBE CORVANE_TEST_MAIN_PROBE CORVANE_TEST_ERROR_PROBE
boot="$out/local/Corvane/logs/boot.log"
requests="$out/requests.log"

. "$(dirname "$0")/checks.sh"
backend_pid() { sed -n 's/^start pid=\([0-9]*\) .*/\1/p' "$requests" 2>/dev/null | tail -n1; }
child_pids() { sed -n 's/^\(worker\|session\) pid=\([0-9]*\)$/\2/p' "$requests" 2>/dev/null; }
# The backend and the processes it started, as "backend worker session" once all have started.
tree_started() { [ "$(child_pids | wc -l)" -ge 2 ]; }
tree_pids() { echo "$(backend_pid) $(child_pids | tail -n2 | tr '\n' ' ')"; }
none_alive() {  # none_alive <pids...>
  for p in "$@"; do alive "$p" && { echo "pid $p is alive"; return 1; }; done
  return 0
}
all_alive() {
  for p in "$@"; do alive "$p" || { echo "pid $p has ended"; return 1; }; done
  return 0
}
# Remembered while the backend runs: its token (never written to a file) and its arguments.
token=""
remember_backend() {
  bpid=$(backend_pid)
  token=$(tr '\0' '\n' <"/proc/$bpid/environ" 2>/dev/null | sed -n 's/^CORVANE_SECURITY_TOKEN=//p')
  tr '\0' ' ' <"/proc/$bpid/cmdline" >"$out/backend_cmdline.txt" 2>/dev/null
  # /proc/<pid>/stat after the command's closing parenthesis: state, parent, group.
  sed 's/.*) //' "/proc/$bpid/stat" 2>/dev/null | awk '{ print $3 }' >"$out/backend_pgid.txt"
  sed 's/.*) //' "/proc/$bpid/stat" 2>/dev/null | awk '{ print $2 }' >"$out/backend_ppid.txt"
  # The backend's parent, the watcher of its tree: its own parent and its arguments.
  sed 's/.*) //' "/proc/$(cat "$out/backend_ppid.txt")/stat" 2>/dev/null | awk '{ print $2 }' >"$out/watcher_ppid.txt"
  tr '\0' ' ' <"/proc/$(cat "$out/backend_ppid.txt")/cmdline" >"$out/watcher_cmdline.txt" 2>/dev/null
}
start_shell() {  # start_shell <tag>: runs the copied shell in the background
  "$app/corvane" >"$out/stdout-$1.txt" 2>"$out/stderr-$1.txt" &
  spid=$!
}
keep_boot() { cp "$boot" "$out/boot-$1.log" 2>/dev/null; }
token_absent() {
  [ ${#token} -eq 43 ] || return 1
  for f in "$out"/stdout-*.txt "$out"/stderr-*.txt "$out"/boot-*.log "$requests" \
           "$out/local/Corvane/logs/backend_amorce.log" "$out/backend_cmdline.txt"; do
    [ -e "$f" ] && grep -qF -- "$token" "$f" && { echo "token found in $f"; return 1; }
  done
  return 0
}
no_icon_folders() { ! compgen -G "$out/run/corvane-icons-*" >/dev/null; }
png() { head -c 8 "$1" 2>/dev/null | od -An -tx1 | grep -q '89 50 4e 47' && [ "$(stat -c %s "$1")" -gt 8000 ]; }
boot_order() {  # the listed trace lines appear in this order
  local file=$1 at=0 n
  shift
  for line in "$@"; do
    n=$(grep -nF -- "] $line" "$file" | head -n1 | cut -d: -f1)
    [ -n "$n" ] && [ "$n" -gt "$at" ] || { echo "missing or out of order: $line"; return 1; }
    at=$n
  done
}

case "$case" in
ready | ignores_shutdown)
  [ "$case" = ready ] && export CORVANE_STANDIN_MODE=ready_after:2 || export CORVANE_STANDIN_MODE=ignores_shutdown
  export CORVANE_TEST_MAIN_PROBE="$out/probe" CORVANE_STANDIN_CHILDREN=worker,session
  start_shell run
  check "the backend started" wait_for 30 tree_started
  remember_backend
  tree=$(tree_pids)
  check "the page was recorded" wait_for 60 test -s "$out/probe/main.json"
  shown=$(date +%s.%N)
  wait "$spid"
  rc=$?
  ended=$(date +%s.%N)
  keep_boot run
  check "corvane exits 0 (got $rc)" test "$rc" -eq 0
  check "the splash window was asked for" has "$out/stdout-run.txt" "[Splash] Chargement : splash_corvane.html"
  start_line=$(grep "^start pid=" "$requests" | head -n1)
  check "the backend got its environment" bash -c "grep -qE 'mode=$CORVANE_STANDIN_MODE cwd=$app/binaries/backend instance=[0-9a-f]{32} network_mode=standard edition=corvane strict_asset_coverage=0 token_length=43\$' <<<'$start_line'"
  check "the backend leads its own process group" test "$(cat "$out/backend_pgid.txt")" = "$bpid"
  check "the backend's parent is the watcher of its tree" bash -c "grep -q -- '--corvane-lanceur-backend' '$out/watcher_cmdline.txt'"
  check "the watcher is the shell's child" test "$(cat "$out/watcher_ppid.txt")" = "$spid"
  check "the backend has no arguments" test "$(cat "$out/backend_cmdline.txt")" = "$app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu "
  check "the main window shows the backend's page" has "$out/probe/main.json" '\"title\":\"Corvane stand-in backend\"'
  check "at http://localhost:8001/" has "$out/probe/main.json" '\"url\":\"http://localhost:8001/\"'
  check "the screenshot of the main window" png "$out/probe/main.png"
  check "the backend's page may call the shell" has "$out/probe/main.json" '"invoke": "resolved:\"2.1.0\""' 
  check "the boot trace holds every step in order" boot_order "$boot" boot_trace_init "orphelins: aucun" \
    "after_load_config" "fastapi_thread: enter" "fastapi_thread: before_spawn" "fastapi_thread: spawn_returned" \
    "fastapi_thread: job_rattache" "fastapi_thread: wait_for_server_start" "wait_for_server: Ready at attempt=" \
    "fastapi_thread: server_ready state=Ready" "fastapi_thread: navigate_eval_ok" "fastapi_thread: main_window_shown"
  check "quit came from the tray" has "$out/stdout-run.txt" "[App] Quitter demande depuis la zone de notification"
  check "the backend got the shutdown request" grep -q "^POST /api/shutdown .* source=ostrel-close" "$requests"
  check "the backend is gone, with its worker and its session child" bash -c "$(declare -f alive none_alive); none_alive $tree"
  if [ "$case" = ready ]; then
    check "readiness was asked until ready" test "$(grep -c '^GET /api/ready' "$requests")" -ge 2
    check "it ended by itself" has "$out/stdout-run.txt" "[App] Backend arrêté (sortie propre)"
    check "after the shutdown request" has "$requests" "stopped after shutdown"
  else
    check "it was forced" has "$out/stdout-run.txt" "[App] Backend arrêté (arrêt forcé)"
    elapsed=$(awk -v a="$shown" -v b="$ended" 'BEGIN { printf "%.2f", b - a }')
    echo "quit to exit: $elapsed s"
    check "after the 5 s of polling and within the limits ($elapsed s)" awk -v e="$elapsed" 'BEGIN { exit !(e >= 4.8 && e < 9.5) }' 
  fi
  check "the tray icon folder is gone" no_icon_folders
  check "the hand-over socket is gone" test ! -e "$out/run/Corvane-instance-vivante.sock"
  ;;
kill9)
  export CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_CHILDREN=worker,session
  start_shell run
  check "the backend started" wait_for 30 tree_started
  remember_backend
  tree=$(tree_pids)
  check "the page was loaded" wait_for 60 grep -q "^GET / " "$requests"
  keep_boot run
  kill -9 "$spid"
  wait "$spid" 2>/dev/null
  sleep 1
  check "none of the backend, its worker, its session child is alive 1 s after kill -9 of the shell" \
    bash -c "$(declare -f alive none_alive); none_alive $tree"
  check "the killed run left its icon folder" bash -c "compgen -G '$out/run/corvane-icons-*' >/dev/null"
  export CORVANE_TEST_MAIN_PROBE="$out/probe"
  start_shell again
  wait "$spid"
  rc=$?
  keep_boot again
  check "the next start runs (got $rc)" test "$rc" -eq 0
  check "and shows the page" has "$out/probe/main.json" '\"url\":\"http://localhost:8001/\"'
  check "no icon folder is left" no_icon_folders
  ;;
second_instance)
  export CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_CHILDREN=worker,session
  start_shell first
  first=$spid
  check "the backend started" wait_for 30 tree_started
  remember_backend
  tree=$(tree_pids)
  check "the page was loaded" wait_for 60 grep -q "^GET / " "$requests"
  keep_boot first
  t0=$(date +%s.%N)
  timeout 20 "$app/corvane" >"$out/stdout-second.txt" 2>"$out/stderr-second.txt"
  rc=$?
  t1=$(date +%s.%N)
  keep_boot second
  check "the second start exits 0 (got $rc)" test "$rc" -eq 0
  echo "second start: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }') s"
  check "it found the live instance" has "$out/stderr-second.txt" "orphelins: instance vivante, nettoyage laissé de côté"
  check "it started no backend" test "$(grep -c '^start pid=' "$requests")" -eq 1
  check "the first one still runs" kill -0 "$first"
  check "with its backend" bash -c "$(declare -f alive); alive $bpid"
  kill -TERM "$first"
  wait "$first"
  rc=$?
  check "SIGTERM ends the first one (got $rc)" test "$rc" -eq 143
  check "with its backend's whole tree" bash -c "$(declare -f alive none_alive); none_alive $tree"
  check "the tray icon folder is gone" no_icon_folders
  ;;
relaunch)
  export CORVANE_STANDIN_MODE=ignores_shutdown CORVANE_TEST_MAIN_PROBE="$out/probe"
  start_shell first
  first=$spid
  check "the page was recorded" wait_for 60 test -s "$out/probe/main.json"
  remember_backend
  rm -f "$out/probe/main.json"
  # The first one is now stopping its backend (5 s): a second start turns that into a relaunch.
  env -u CORVANE_TEST_MAIN_PROBE timeout 20 "$app/corvane" >"$out/stdout-second.txt" 2>"$out/stderr-second.txt"
  rc=$?
  check "the second start exits 0 (got $rc)" test "$rc" -eq 0
  wait "$first"
  rc=$?
  check "the first one exits 0 (got $rc)" test "$rc" -eq 0
  check "after stopping its backend" bash -c "$(declare -f alive); ! alive $bpid"
  two_starts() { [ "$(grep -c '^start pid=' "$requests")" -eq 2 ]; }
  check "a new shell started a new backend" wait_for 30 two_starts
  check "and showed the page again" wait_for 60 test -s "$out/probe/main.json"
  remember_backend
  # It quits too (the probe's tray quit); the lock is free once it has ended.
  check "the relaunched shell ends" wait_for 30 flock -n "$out/run/Corvane-instance-vivante.lock" true
  keep_boot relaunched
  check "the relaunched shell waited for the first one and cleaned up" has "$out/boot-relaunched.log" "orphelins: aucun"
  check "both backends were stopped" test "$(grep -c 'Backend arrêté (arrêt forcé)' "$out/stdout-first.txt")" -eq 2
  check "the relaunched backend is gone" bash -c "$(declare -f alive); ! alive $bpid"
  ;;
wrong_instance | port_held | exits_at_once)
  export CORVANE_TEST_ERROR_PROBE="$out/probe"
  if [ "$case" = exits_at_once ]; then
    export CORVANE_STANDIN_MODE=exits_at_once
    unset CORVANE_STANDIN_LOG
    requests="$out/local/Corvane/logs/backend_amorce.log"
    expected="Le serveur n'a pas pu démarrer dans le temps imparti"
  elif [ "$case" = port_held ]; then
    CORVANE_STANDIN_MODE=holds_port CORVANE_STANDIN_LOG="$out/holder.log" "$out/other/some-server" &
    holder=$!
    wait_for 10 grep -q "holding the port" "$out/holder.log"
    export CORVANE_STANDIN_MODE=ready
    expected="Le port 8001 est occupé par un autre programme, ou par une autre édition d'Corvane encore ouverte. Fermez-la, puis relancez Corvane."
  else
    export CORVANE_STANDIN_MODE=wrong_instance
    expected="Une ancienne instance d'Corvane occupe encore le serveur local. Fermez Corvane, attendez quelques secondes, puis relancez-le."
  fi
  start_shell run
  wait_for 30 grep -q "^start pid=" "$requests" && remember_backend
  wait "$spid"
  rc=$?
  keep_boot run
  check "corvane exits 0 (got $rc)" test "$rc" -eq 0
  check "the splash page shows the error" has "$out/probe/splash_error.json" "\"error\": \"$expected\""
  check "a screenshot of it" png "$out/probe/splash_error.png"
  if [ "$case" = port_held ]; then
    check "the boot trace says why" boot_order "$boot" "liberer_port: 8001 occupé, arrêt des backends orphelins" \
      "fastapi_thread: port_occupe"
    check "no backend was started" test ! -e "$requests"
    check "the other program is left alone" kill -0 "$holder"
    kill "$holder"
    token=$(printf '%043d' 0)  # nothing was handed out
  elif [ "$case" = exits_at_once ]; then
    check "its standard error went to backend_amorce.log" has "$requests" "exiting at once"
    check "all 40 attempts were made" boot_order "$boot" "wait_for_server: still_waiting attempt=4" \
      "wait_for_server: still_waiting attempt=40" "fastapi_thread: wait_for_server_failed"
    check "the stop found it ended" has "$out/stdout-run.txt" "[App] Backend arrêté (sortie propre)"
    token=$(printf '%043d' 0)  # gone before it could be read
  else
    check "the boot trace says why" boot_order "$boot" "wait_for_server: backend_etranger at attempt=" \
      "fastapi_thread: wait_for_server_failed"
    check "the error went to the error stream" has "$out/stderr-run.txt" "Erreur au démarrage du serveur: $expected"
    check "the backend left running was stopped at quit" has "$out/stdout-run.txt" "[App] Backend arrêté (sortie propre)"
  fi
  ;;
ipv6_foreign)
  # Another user's server where the web view goes first for localhost.
  CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_ADDRESS=::1 CORVANE_STANDIN_LOG="$out/foreign.log" \
    CORVANE_INSTANCE_ID="" "$out/other/some-server" &
  foreign=$!
  check "the foreign server listens on [::1]:8001" wait_for 10 grep -q "listening on ::1:8001" "$out/foreign.log"
  export CORVANE_STANDIN_MODE=ready CORVANE_TEST_ERROR_PROBE="$out/probe"
  start_shell run
  wait "$spid"
  rc=$?
  keep_boot run
  check "corvane exits 0 (got $rc)" test "$rc" -eq 0
  check "the splash page shows the port error" has "$out/probe/splash_error.json" "\"error\": \"Le port 8001 est occupé par un autre programme, ou par une autre édition d'Corvane encore ouverte. Fermez-la, puis relancez Corvane.\""
  check "a screenshot of it" png "$out/probe/splash_error.png"
  check "the boot trace says why" boot_order "$boot" "liberer_port: [::1]:8001 occupé par un autre programme" \
    "fastapi_thread: port_occupe"
  check "no backend was started" test ! -e "$requests"
  check "the foreign server received no request" bash -c "! grep -qE '^(GET|POST) ' '$out/foreign.log'"
  check "it is left alone" kill -0 "$foreign"
  kill "$foreign"
  token=$(printf '%043d' 0)  # nothing was handed out
  ;;
backend_killed)
  export CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_CHILDREN=worker,session CORVANE_STANDIN_PANEL=1
  start_shell run
  check "the backend started" wait_for 30 tree_started
  remember_backend
  tree=$(tree_pids)
  check "the main page has the bridge" wait_for 60 grep -q "^GET /bridge/main/object " "$requests"
  check "so has the panel it opened" wait_for 30 grep -q "^GET /bridge/panel/object " "$requests"
  kill -9 "$bpid"
  check "the shell says the backend ended" wait_for 5 grep -qF \
    "[App] Le backend s'est arrêté : les pages de http://localhost:8001 n'ont plus accès au shell" "$out/stdout-run.txt"
  check "its worker and session child ended with it" bash -c "$(declare -f alive none_alive); none_alive $tree"
  sleep 2.5  # the pages see the server gone (they ask every 300 ms) and try the bridge 1 s later
  # Someone else's server takes the port over.
  CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_CHILDREN= CORVANE_STANDIN_LOG="$out/foreign.log" \
    CORVANE_INSTANCE_ID="" "$out/other/some-server" &
  foreign=$!
  check "the foreign server listens" wait_for 10 grep -q "listening on 127.0.0.1:8001" "$out/foreign.log"
  check "the old main page could no longer use the bridge" wait_for 30 grep -q "^GET /after-end/main/refused " "$out/foreign.log"
  check "nor the old panel page" wait_for 30 grep -q "^GET /after-end/panel/refused " "$out/foreign.log"
  check "the main page reloaded from it has no bridge" wait_for 30 grep -q "^GET /bridge/main/undefined " "$out/foreign.log"
  check "nor the panel page reloaded from it" wait_for 30 grep -q "^GET /bridge/panel/undefined " "$out/foreign.log"
  check "no page reached it with the bridge" bash -c "! grep -qE '^GET /(bridge/[a-z]*/object|after-end/[a-z]*/opened) ' '$out/foreign.log'"
  check "nor with the token" bash -c "! grep -q 'token=matches' '$out/foreign.log'"
  kill -TERM "$spid"
  wait "$spid"
  check "the quit asked it nothing" bash -c "! grep -q '^POST /api/shutdown' '$out/foreign.log'"
  keep_boot run
  kill "$foreign"
  ;;
lock_unusable)
  # No instance lock can be made: its folder is a file.
  echo "not a folder" >"$out/not-a-folder"
  export XDG_RUNTIME_DIR="$out/not-a-folder/run"
  export CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_CHILDREN=worker,session
  start_shell first
  first=$spid
  check "the first shell's backend started" wait_for 30 tree_started
  remember_backend
  tree=$(tree_pids)
  check "its page was loaded" wait_for 60 grep -q "^GET / " "$requests"
  keep_boot first
  check "it runs without the lock" has "$out/stderr-first.txt" "[App] Verrou d'instance indisponible, démarrage sans contrôle d'instance unique"
  CORVANE_TEST_ERROR_PROBE="$out/probe" timeout 60 "$app/corvane" >"$out/stdout-second.txt" 2>"$out/stderr-second.txt"
  rc=$?
  keep_boot second
  check "the second shell exits 0 (got $rc)" test "$rc" -eq 0
  check "it ended no orphan" has "$out/boot-second.log" "orphelins: verrou d'instance indisponible, nettoyage laissé de côté"
  check "it freed no port" boot_order "$out/boot-second.log" \
    "liberer_port: 8001 occupé, verrou d'instance indisponible : aucun processus arrêté" "fastapi_thread: port_occupe"
  check "its splash page shows the port error" has "$out/probe/splash_error.json" "Le port 8001 est occupé"
  check "a screenshot of it" png "$out/probe/splash_error.png"
  check "the first shell's backend and its children live on after the second has quit" \
    bash -c "$(declare -f alive all_alive); all_alive $tree"
  check "and the first shell too" kill -0 "$first"
  kill -TERM "$first"
  wait "$first"
  check "which ends them when it ends" bash -c "$(declare -f alive none_alive); none_alive $tree"
  ;;
replaced_exe)
  # A backend left by an earlier run, whose file an update replaced since.
  exe="$app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu"
  CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_LOG="$out/leftover.log" "$exe" &
  leftover=$!
  check "the leftover listens" wait_for 10 grep -q "listening on 127.0.0.1:8001" "$out/leftover.log"
  cp "$exe" "$exe.new" && mv -f "$exe.new" "$exe"
  check "its executable reads as deleted" bash -c "readlink /proc/$leftover/exe | grep -q ' (deleted)\$'"
  export CORVANE_STANDIN_MODE=ready CORVANE_TEST_MAIN_PROBE="$out/probe"
  start_shell run
  check "the backend started" wait_for 30 grep -q "^start pid=" "$requests"
  remember_backend
  wait "$spid"
  rc=$?
  keep_boot run
  check "corvane exits 0 (got $rc)" test "$rc" -eq 0
  check "the leftover was ended as an orphan" has "$out/boot-run.log" "orphelins: terminé pid=$leftover $exe (deleted)"
  check "it is gone" bash -c "$(declare -f alive); ! alive $leftover"
  check "the main window showed the backend's page" has "$out/probe/main.json" '\"url\":\"http://localhost:8001/\"'
  check "the screenshot of the main window" png "$out/probe/main.png"
  wait "$leftover" 2>/dev/null
  ;;
*)
  echo "unknown case $case"
  exit 2
  ;;
esac
check "the token is in no log, trace or argument vector" token_absent

if [ "$failures" -ne 0 ]; then
  for f in "$out"/stdout-*.txt "$out"/stderr-*.txt "$requests"; do
    [ -e "$f" ] && { echo "--- $f"; grep -v Diagnostic "$f" | tail -n 40; }
  done
  exit 1
fi
