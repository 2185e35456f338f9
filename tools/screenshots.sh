#!/usr/bin/env bash
# Regenerates the screenshots of the main screen and the format dialog over it, with the
# shipped files:
#   data/main-screen.png, data/format-dialog.png        (English, FLOXBERG.LNG)
#   data/main-screen-de.png, data/format-dialog-de.png  (German, DEUTSCH.LNG)
# Builds when needed, then runs the program headless with a robot script for each language.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFLOXBERG_TESTS=OFF >/dev/null
cmake --build build -j 8 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shot CAPTION OUTPUT [program switches]: the copy button's caption tells that the screen is up
shot() {
  local caption=$1 output=$2
  shift 2
  printf 'wait-text "%s" 10000\nwait 1000\nscreenshot "%s"\nkey Esc\nkey Esc\nexpect-exit 0\n' \
    "$caption" "$output" >"$work/script.txt"
  # C: is the program's folder, so a bare /L=NAME finds the language file there
  (cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 \
     --script="$work/script.txt" "$@")
}

# dialog CAPTION OUTPUT [program switches]: the format button (the menu's third) opens it
dialog() {
  local caption=$1 output=$2
  shift 2
  printf 'wait-text "%s" 10000\nwait 1000\nclick 320 326\nwait-text "Start" 10000\nwait 1000\nscreenshot "%s"\nkey Esc\nwait 500\nkey Esc\nexpect-exit 0\n' \
    "$caption" "$output" >"$work/script.txt"
  (cd build/floxberg && ./floxberg --headless --clock=2026-01-15T10:00:00 \
     --script="$work/script.txt" "$@")
}

shot "Copy" "$root/data/main-screen.png"
shot "Kopieren" "$root/data/main-screen-de.png" /L=DEUTSCH.LNG
dialog "Copy" "$root/data/format-dialog.png"
dialog "Kopieren" "$root/data/format-dialog-de.png" /L=DEUTSCH.LNG
echo "wrote data/main-screen.png, data/main-screen-de.png, data/format-dialog.png and" \
  "data/format-dialog-de.png"
