#!/usr/bin/env bash
# Builds the program when needed and runs it: in a window where there is a display, else a
# headless demo that shows the main screen and writes its screenshot. Arguments go to floxberg.
set -euo pipefail
cd "$(dirname "$0")"
tools/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFLOXBERG_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
if [ $# -gt 0 ]; then
  exec build/floxberg/floxberg "$@"
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/floxberg/floxberg
else
  echo "no display: headless demo of the main screen, its picture in demo-screen.png"
  exec build/floxberg/floxberg --headless --script=tools/demo.txt
fi
