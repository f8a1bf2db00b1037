#!/usr/bin/env bash
# Runs corvane with the stand-in backend under Xvfb on a small or a scaled screen:
#   small   1280×720: the main window is brought within the screen
#   scaled  1920×1080 with GDK_SCALE=2: the main window is no wider than the screen and its
#           top-left corner is on it, although the 600 px floor makes it taller than the screen
# In both, the size of the main window is the one its console line states, and the backend's
# page opens a panel window whose top-left corner is on the screen, whose menu bar is shown
# within its width, and in which a menu choice runs its script (the main page's handler is
# not called). Positions and sizes are read back from the X server; screenshots are kept.
# Usage: shell_windows.sh <corvane> <backend-standin> <output folder> <small|scaled>
set -u
if [ "${1:-}" != "--inner" ]; then
  corvane=$1 standin=$2 out=$3 case=$4
  rm -rf "$out"
  mkdir -p "$out/app/binaries/backend" "$out/home" "$out/local" "$out/run" "$out/probe"
  chmod 700 "$out/run"
  cp "$corvane" "$out/app/corvane"
  cp "$standin" "$out/app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu"
  export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  case "$case" in
  small) screen=1280x720x24 ;;
  scaled) screen=1920x1080x24 ;;
  *) echo "unknown case $case"; exit 2 ;;
  esac
  exec timeout 170 "$(dirname "$0")/own_loopback.sh" dbus-run-session -- \
    xvfb-run -a -s "-screen 0 $screen" bash "$0" --inner "$out" "$case"
fi

out=$2
case=$3
app="$out/app"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_CACHE_HOME="$out/home/.cache" LOCALAPPDATA="$out/local" TMPDIR="$out" XDG_RUNTIME_DIR="$out/run"
export CORVANE_STANDIN_LOG="$out/requests.log" CORVANE_STANDIN_MODE=ready CORVANE_STANDIN_OPENS_PANEL=1
export CORVANE_TEST_PANEL_PROBE="$out/probe"
unset CORVANE_RELANCE CORVANE_ADDONS_DIR APPDATA CORVANE_TEST_PROBE CORVANE_TEST_MAIN_PROBE CORVANE_TEST_ERROR_PROBE
unset GDK_SCALE GDK_DPI_SCALE
if [ "$case" = scaled ]; then
  export GDK_SCALE=2
  screen_w=1920 screen_h=1080 scale=2
else
  screen_w=1280 screen_h=720 scale=1
fi
requests="$out/requests.log"
boot="$out/local/Corvane/logs/boot.log"

. "$(dirname "$0")/checks.sh"
# "x y width height" of the top-level window whose role is the label, from the X server.
geometry_of() {
  local id
  for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -qF "= \"$1\"" || continue
    xwininfo -id "$id" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
      /Width:/ { w = $2 } /Height:/ { h = $2 } /Map State:/ { m = $3 }
      END { if (m == "IsViewable") print x, y, w, h }'
    return
  done
}
on_screen() {  # on_screen <x> <y>: the point is on the screen
  [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ "$1" -lt "$screen_w" ] && [ "$2" -lt "$screen_h" ]
}
png() { head -c 8 "$1" 2>/dev/null | od -An -tx1 | grep -q '89 50 4e 47' && [ "$(stat -c %s "$1")" -gt 8000 ]; }

"$app/corvane" >"$out/stdout.txt" 2>"$out/stderr.txt" &
spid=$!
check "the main window was shown" wait_for 60 grep -q "fastapi_thread: main_window_shown" "$boot"
check "the main page opened a panel" wait_for 30 grep -q "^report main opened panneau-1" "$requests"
check "the panel probe ran" wait_for 30 test -s "$out/probe/panel.json"
check "the choice in the panel ran its handler there" wait_for 10 grep -q "^report panel save" "$requests"
sleep 0.5
main=$(geometry_of main)
panel=$(geometry_of panneau-1)
echo "screen ${screen_w}x${screen_h} at scale $scale; main: $main; panneau-1: $panel"
echo "$main" >"$out/main_geometry.txt"
echo "$panel" >"$out/panel_geometry.txt"
kill -TERM "$spid"
wait "$spid"
rc=$?
cp "$boot" "$out/boot.log" 2>/dev/null

# The console line: "[Échelle] Fenêtre 1400x900 ramenée à WxH (écran ...)", logical pixels.
line=$(grep -F "[Échelle] Fenêtre 1400x900 ramenée à " "$out/stdout.txt")
echo "$line"
stated=$(sed -n 's/.* ramenée à \([0-9]*\)x\([0-9]*\) .*/\1 \2/p' <<<"$line")
read -r mx my mw mh <<<"$main"
read -r px py pw ph <<<"$panel"
read -r sw sh <<<"$stated"
check "SIGTERM ends corvane (got $rc)" test "$rc" -eq 143
check "the console states the fit for this screen" has "$out/stdout.txt" \
  "(écran ${screen_w}x${screen_h} à $((scale * 100)) %)"
check "the main window was read back from the X server ($main)" test -n "$main"
check "its size is the one the console line states (${sw:-?}x${sh:-?} × $scale)" \
  test "${mw:-0}" -eq $((${sw:-0} * scale)) -a "${mh:-0}" -eq $((${sh:-0} * scale))
check "its top-left corner is on the screen" on_screen "${mx:--1}" "${my:--1}"
check "it is no wider than the screen" test "${mw:-99999}" -le "$screen_w"
if [ "$case" = small ]; then
  check "the console line gives the screen's limits" has "$out/stdout.txt" "ramenée à 1240x680 (écran 1280x720 à 100 %)"
  check "the main window is within the screen" test $((mx + mw)) -le "$screen_w" -a $((my + mh)) -le "$screen_h"
else
  check "the console line gives the width limit and the height floor" has "$out/stdout.txt" \
    "ramenée à 920x600 (écran 1920x1080 à 200 %)"
  check "the main window is centred across" test "$mx" -eq 40
fi
check "the panel was read back from the X server ($panel)" test -n "$panel"
check "its top-left corner is on the screen" on_screen "${px:--1}" "${py:--1}"
check "its menu bar did not widen it (${pw:-?} px)" test "${pw:-0}" -eq $((520 * scale))
check "the panel's menu bar is shown" has "$out/probe/panel.json" '"mapped": true'
check "with every submenu" grep -qE '"submenus": 1[0-9]' "$out/probe/panel.json"
check "within the panel's width" bash -c "grep -o '\"shown_width\": [0-9]*' '$out/probe/panel.json' | awk '{ exit !(\$2 > 0 && \$2 <= 520) }'"
check "the menu was opened and the item chosen" has "$out/probe/panel.json" '"save_chosen": true'
check "the main page's handler was not called" lacks "$requests" "report main save"
check "a screenshot of both windows" png "$out/probe/windows.png"
check "a screenshot of the panel's open menu" png "$out/probe/panel_menu.png"
check "a screenshot of the main window in front" png "$out/probe/main.png"
check "the menu choice left its trace line" has "$out/stderr.txt" "Menu: Sauvegarder"

if [ "$failures" -ne 0 ]; then
  for f in "$out/stdout.txt" "$out/stderr.txt" "$requests" "$out/probe/panel.json"; do
    [ -e "$f" ] && { echo "--- $f"; grep -v Diagnostic "$f" | tail -n 40; }
  done
  exit 1
fi
