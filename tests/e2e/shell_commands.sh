#!/usr/bin/env bash
# Starts corvane under Xvfb, in a private network namespace where the local-API stand-in
# listens on 127.0.0.1:8001. The probe's script invokes a settings command and relay commands
# through window.corvane.invoke from an embedded page and shows the answers, which are
# checked with what the stand-in received. Usage: shell_commands.sh <corvane> <stand-in> <out>
set -u
if [ "${1:-}" != "--inside" ]; then
  if ! unshare -rn true 2>/dev/null; then
    echo "SKIP: no private network namespace (unshare -rn)"
    exit 77
  fi
  exec unshare -rn "$0" --inside "$@"
fi
shift
corvane=$1
standin=$2
out=$3
rm -rf "$out"
mkdir -p "$out/home" "$out/local" "$out/probe"
ip link set lo up

"$standin" 8001 "$out/standin.log" "$out/standin.ready" 2>"$out/standin.err" &
standin_pid=$!
for _ in $(seq 100); do [ -e "$out/standin.ready" ] && break; sleep 0.05; done

cat >"$out/probe/script.js" <<'JS'
const call = async (name, args) => {
  try { return 'ok:' + JSON.stringify(await window.corvane.invoke(name, args)); }
  catch (e) { return 'err:' + e; }
};
// Failure texts as JSON strings, so that a NUL byte in them shows as \u0000.
const callj = async (name, args) => {
  try { return 'ok:' + JSON.stringify(await window.corvane.invoke(name, args)); }
  catch (e) { return 'err:' + JSON.stringify(e); }
};
let deep = [];
for (let i = 0; i < 100000; ++i) deep = [deep];
const rows = [
  ['set_close_behavior', await call('set_close_behavior', { mode: 'zone' })],
  ['get_close_behavior', await call('get_close_behavior', {})],
  ['get_api_access_config', await call('get_api_access_config', {})],
  ['revoke_api_client', await call('revoke_api_client', { clientId: 'outil a/1' })],
  ['revoke_dots', await call('revoke_api_client', { clientId: '..' })],
  ['missing_argument', await call('set_api_access_mode', {})],
  ['nul_name', await callj('app_version\u0000junk', {})],
  ['nul_write', await callj('write_text_file', { path: '@OUT@/a.txt\u0000.json', content: 'x' })],
  ['nul_read', await callj('read_text_file', { path: '@OUT@/probe/script.js\u0000.json' })],
  ['function_args', await callj('app_version', () => 1)],
  ['deep_args', await callj('app_version', { deep })],
];
document.body.textContent = '';
const pre = document.createElement('pre');
pre.style.cssText = 'font: 13px monospace; white-space: pre-wrap; color: #000; background: #fff; margin: 0; padding: 8px;';
pre.textContent = rows.map(([k, v]) => k + ' → ' + v).join('\n');
document.body.appendChild(pre);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await new Promise((r) => setTimeout(r, 300));
return rows.map(([k, v]) => k + '=' + v).join('|');
JS
sed -i "s|@OUT@|$out|g" "$out/probe/script.js"

export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_CACHE_HOME="$out/home/.cache" LOCALAPPDATA="$out/local" TMPDIR="$out"
export CORVANE_TEST_PROBE="$out/probe"
unset CORVANE_RELANCE CORVANE_ADDONS_DIR APPDATA
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$corvane" >"$out/stdout.txt" 2>"$out/stderr.txt"
rc=$?
kill "$standin_pid" 2>/dev/null
wait "$standin_pid" 2>/dev/null

. "$(dirname "$0")/checks.sh"
probe="$out/probe/probe.json"
log="$out/standin.log"

check "corvane exits 0 (got $rc)" test "$rc" -eq 0
check "the probe ran the script" has "$probe" '"script": "set_close_behavior=ok:\"zone\"|'
check "a settings command answered" has "$probe" '|get_close_behavior=ok:\"zone\"|'
check "the setting was stored" has "$out/local/Corvane/ui_state.json" '"close_behavior": "zone"'
check "a relay command answered the stand-in's value" has "$probe" '|get_api_access_config=ok:{\"mode\":\"standard\",\"clients\":[\"outil a/1\"]}|'
check "the revocation answered its member" has "$probe" '|revoke_api_client=ok:true|'
check "a dot client id is refused" has "$probe" '|revoke_dots=err:revoke_api_client : l'"'"'identifiant de client \"..\" ne peut pas être un segment de chemin|'
check "a missing argument is refused" has "$probe" '|missing_argument=err:invalid args `mode` for command `set_api_access_mode`: command set_api_access_mode missing required key mode|'
check "the stand-in got the config request" has "$log" '"method":"GET","target":"/api/local/api-access-config"'
check "the stand-in got the encoded client id" has "$log" '"method":"DELETE","target":"/api/local/authorized-client/outil%20a%2F1"'
check "every request carried the 43-character token" test "$(grep -cE '"token":"[A-Za-z0-9_-]{43}"' "$log")" -eq 2
check "only those two requests reached the stand-in" test "$(wc -l <"$log")" -eq 2
check "a name is not cut at a NUL byte" has "$probe" '|nul_name=err:\"command app_version\\u0000junk not found\"|'
check "a path with a NUL byte is refused" has "$probe" '|nul_write=err:\"Failed to write file: the path holds a NUL byte\"|'
check "nothing was written for it" test ! -e "$out/a.txt"
check "nor read" has "$probe" '|nul_read=err:\"Failed to read file: the path holds a NUL byte\"|'
check "a function as arguments is refused at once" has "$probe" '|function_args=err:\"invalid args for command `app_version`: the arguments of a command must be an object\"|'
check "arguments nested 100000 deep are refused at once" has "$probe" '|deep_args=err:\"invalid args for command `app_version`: Maximum call stack size exceeded.\"'
check "the answers were captured" bash -c "head -c 8 '$out/probe/script.png' | od -An -tx1 | grep -q '89 50 4e 47'"

if [ "$failures" -ne 0 ]; then
  echo "--- stdout"; cat "$out/stdout.txt"
  echo "--- stderr"; cat "$out/stderr.txt"
  echo "--- stand-in"; cat "$log" "$out/standin.err" 2>/dev/null
  echo "--- probe"; cat "$probe" 2>/dev/null
  exit 1
fi
echo "screenshot: $out/probe/script.png"
