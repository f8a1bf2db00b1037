#!/usr/bin/env bash
# Starts corvane under Xvfb with the zrl of this tree pinned by CORVANE_ZRL_PATH. The probe's
# script, in the embedded page, checks a source with errors, formats a canonical model and
# runs it through window.corvane.invoke, and shows the answers; the checks then read what the
# page saw and what the runs left in their private working folder.
# Usage: shell_zrl.sh <corvane> <zrl> <example model> <out>
set -u
corvane=$1
zrl=$2
model=$3
out=$4
rm -rf "$out"
mkdir -p "$out/home" "$out/local" "$out/probe"
mkdir -m 0700 "$out/runtime"

cat >"$out/probe/script.js" <<JS
const model = $(printf '%s' "$model" | sed 's/[\\"]/\\&/g; s/.*/"&"/');
JS
cat >>"$out/probe/script.js" <<'JS'
const call = async (name, args) => {
  try { return { ok: true, value: await window.corvane.invoke(name, args) }; }
  catch (e) { return { ok: false, value: String(e) }; }
};
const rows = [];
const show = (key, answer, summary) => rows.push([key, answer.ok ? summary(answer.value) : 'err:' + answer.value]);

const check = await call('zrl_verifier', { source: 'RESERVOIR\n    volume abc L\n' });
show('check', check, (v) => 'code=' + v.code + ' resultats=' + JSON.stringify(v.resultats) + '\n' + v.sortie.trim());
const source = await call('read_text_file', { path: model });
if (!source.ok) return 'read=err:' + source.value;
const fmt = await call('zrl_formater', { source: source.value });
show('fmt', fmt, (v) => (v === source.value ? 'unchanged' : 'changed') + ' (' + v.length + ' chars)');
const run = await call('zrl_executer', { jeton: 1, source: source.value });
show('run', run, (v) => {
  let r = {};
  try { r = JSON.parse(v.resultats); } catch (e) { return 'code=' + v.code + ' resultats unreadable: ' + e + '\n' + v.journal; }
  return 'code=' + v.code + ' format_version=' + r.format_version + ' rows=' + (r.rows || []).length;
});

document.body.textContent = '';
document.body.style.cssText = 'display: block; margin: 0; background: #fff;';  // the splash centres its content
const pre = document.createElement('pre');
pre.style.cssText = 'font: 11px monospace; white-space: pre-wrap; overflow-wrap: anywhere; color: #000; margin: 0; padding: 6px;';
pre.textContent = rows.map(([k, v]) => k + ' → ' + v).join('\n\n');
document.body.appendChild(pre);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await new Promise((r) => setTimeout(r, 300));
return rows.map(([k, v]) => k + '=' + v.split('\n')[0]).join('|') + '|check_errors=' +
       (check.ok && check.value.sortie.includes('error[ZR009]') && check.value.sortie.includes('2 error(s)'));
JS

export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_CACHE_HOME="$out/home/.cache" LOCALAPPDATA="$out/local" TMPDIR="$out"
export XDG_RUNTIME_DIR="$out/runtime" CORVANE_ZRL_PATH="$zrl" CORVANE_TEST_PROBE="$out/probe"
unset CORVANE_RELANCE CORVANE_ADDONS_DIR APPDATA ZRL_HOME
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

timeout 150 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$corvane" >"$out/stdout.txt" 2>"$out/stderr.txt"
rc=$?

. "$(dirname "$0")/checks.sh"
probe="$out/probe/probe.json"
base="$out/runtime/corvane-zrl"

check "corvane exits 0 (got $rc)" test "$rc" -eq 0
check "the check answered its exit code and no results" has "$probe" '"script": "check=code=1 resultats=null|'
check "the check's diagnostics reached the page" has "$probe" '|check_errors=true"'
check "the canonical source came back unchanged" has "$probe" '|fmt=unchanged ('
check "the run gave results of format 1.2" has "$probe" '|run=code=0 format_version=1.2 rows='
check "the runs had a private working base" test "$(stat -c %a "$base" 2>/dev/null)" = 700
check "no working folder is left" test -z "$(ls -A "$base" 2>/dev/null)"
check "the answers were captured" bash -c "head -c 8 '$out/probe/script.png' | od -An -tx1 | grep -q '89 50 4e 47'"

if [ "$failures" -ne 0 ]; then
  echo "--- stdout"; cat "$out/stdout.txt"
  echo "--- stderr"; cat "$out/stderr.txt"
  echo "--- probe"; cat "$probe" 2>/dev/null
  echo "--- working base"; ls -la "$base" 2>/dev/null
  exit 1
fi
echo "screenshot: $out/probe/script.png"
