#!/usr/bin/env bash
# The commands build on the application: no source of shell/app includes a header of
# shell/commands, but main.cpp, which ties the program together.
set -euo pipefail
cd "$1"
found=$(grep -ln '^#include "shell/commands/' shell/app/*.h shell/app/*.cpp | grep -v '^shell/app/main\.cpp$' || true)
if [ -n "$found" ]; then
  echo "shell/app includes shell/commands in:"
  echo "$found"
  exit 1
fi
