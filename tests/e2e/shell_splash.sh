#!/usr/bin/env bash
# Starts corvane under Xvfb with its test probe, then checks what the probe saw: the splash
# page rendered, a command answered through the bridge, another origin refused, events
# applied as data, the native menu, and a screenshot.
# Usage: shell_splash.sh <corvane> <output folder>
set -u
corvane=$1
out=$2
rm -rf "$out"
mkdir -p "$out/home" "$out/local" "$out/run"
chmod 700 "$out/run"

export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_CACHE_HOME="$out/home/.cache" LOCALAPPDATA="$out/local" TMPDIR="$out" XDG_RUNTIME_DIR="$out/run"
export CORVANE_TEST_PROBE="$out/probe"
unset CORVANE_RELANCE CORVANE_ADDONS_DIR APPDATA
# Sanitizer builds: the toolkit's own allocations kept until exit are not our leaks (see lsan.supp).
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$corvane" >"$out/stdout.txt" 2>"$out/stderr.txt"
rc=$?

. "$(dirname "$0")/checks.sh"

check "corvane exits 0 (got $rc)" test "$rc" -eq 0
probe="$out/probe/probe.json"
check "the probe wrote its report" test -s "$probe"
boot="$out/local/Corvane/logs/boot.log"
check "boot.log begins with boot_trace_init" bash -c "head -n1 '$boot' | grep -qE '^\[ {0,6}[0-9]+ ms\] boot_trace_init'\$'\r''\$'"
check "boot.log holds the configuration steps" has "$boot" "after_load_config"
check "the splash window was asked for" has "$out/stdout.txt" "[Splash] Chargement : splash_corvane.html"
check "the splash page rendered" has "$probe" '"page": "{\"title\":\"Corvane\",\"logo\":\"Corvane\",\"status\":\"Starting Corvane...\"}"'
check "a command answered through the bridge" has "$probe" '"invoke": "resolved:\"2.1.0\""'
check "an unknown command is rejected with its text" has "$probe" '"unknown": "rejected:command Get_App_Language not found"'
check "another origin cannot invoke" has "$probe" '"foreign": "undefined|refused:this page may not call the shell"'
check "set-language reached the page" has "$probe" "\"french\": \"Système de géochimie et d'analyse isotopique|Démarrage d'Corvane...\""
check "an error payload is shown as text" has "$probe" '"error": "<b>panne</b> & \"fin\"|text"'
check "the page's security policy blocks other inline scripts" has "$probe" '"csp": "blocked"'
check "a screenshot was saved" bash -c "head -c 8 '$out/probe/splash.png' | od -An -tx1 | grep -q '89 50 4e 47'"
check "the screenshot is not a blank window" test "$(stat -c %s "$out/probe/splash.png" 2>/dev/null || echo 0)" -gt 8000
check "the main window has the whole native menu bar" has "$probe" '"menu_bar": "18"'
check "a menu item chosen in the main window is traced" has "$out/stderr.txt" "Menu: Sauvegarder"
check "the config file was made" has "$out/local/Corvane/config.json" '"language": "fr"'

if [ "$failures" -ne 0 ]; then
  echo "--- stdout"; cat "$out/stdout.txt"
  echo "--- stderr"; cat "$out/stderr.txt"
  echo "--- probe"; cat "$probe" 2>/dev/null
  exit 1
fi
echo "screenshot: $out/probe/splash.png"
