#!/usr/bin/env bash
# Runs a command on a loopback of its own (a new network namespace), so that a stand-in
# server on a fixed port meets no other test's. Where namespaces are not allowed, the command
# runs on the shared loopback. Usage: own_loopback.sh <command> [args...]
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up && exec "$@"' own_loopback "$@"
fi
exec "$@"
