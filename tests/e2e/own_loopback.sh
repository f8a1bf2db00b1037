#!/usr/bin/env bash
# Runs a command on a loopback of its own (a new network namespace), so that a stand-in
# server on a fixed port meets no other test's; where allowed, also among processes of its
# own (a new process-id namespace with its own /proc), so that ending processes by name or
# by port reaches no other test's. The command is a child of the namespace's first process,
# and whatever it leaves behind ends with it. Where namespaces are not allowed, the command
# runs on the shared loopback. Usage: own_loopback.sh <command> [args...]
if unshare -rnpf --mount-proc true 2>/dev/null; then
  exec unshare -rnpf --mount-proc --kill-child sh -c 'ip link set lo up && "$@"' own_loopback "$@"
fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up && exec "$@"' own_loopback "$@"
fi
exec "$@"
